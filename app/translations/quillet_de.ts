<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>Explanation</name>
    <message>
        <source>There is no port %1.</source>
        <translation>Es gibt keinen Anschluss %1.</translation>
    </message>
    <message>
        <source>Port %1 is in use by another program.</source>
        <translation>Der Anschluss %1 wird von einem anderen Programm benutzt.</translation>
    </message>
    <message>
        <source>No permission to use port %1.</source>
        <translation>Keine Berechtigung, den Anschluss %1 zu benutzen.</translation>
    </message>
    <message>
        <source>The port %1 went away while the upload waited for the device (unplugged, or its adapter reset).</source>
        <translation>Der Anschluss %1 ist verschwunden, während das Hochladen auf das Gerät wartete (ausgesteckt, oder sein Adapter wurde zurückgesetzt).</translation>
    </message>
    <message>
        <source>The device kept sending for %1 s without a pause, so the version query was not sent. Check the speed, and that nothing else talks on the line.</source>
        <translation>Das Gerät hat %1 s lang ohne Pause gesendet, daher wurde die Versionsabfrage nicht gesendet. Prüfen Sie die Geschwindigkeit und dass nichts anderes auf der Leitung sendet.</translation>
    </message>
    <message>
        <source>The bootloader may be half-updated: set the board aside (do not ship it) and send the boot image again at once, powering the device off and on when asked. If its bootloader no longer starts (Error:1), it must be rewritten with a programmer.</source>
        <translation>Der Bootloader ist möglicherweise nur halb aktualisiert: Legen Sie die Platine beiseite (nicht ausliefern) und senden Sie das Boot-Image sofort erneut; schalten Sie das Gerät aus und wieder ein, wenn Sie dazu aufgefordert werden. Startet sein Bootloader nicht mehr (Error:1), muss er mit einem Programmiergerät neu geschrieben werden.</translation>
    </message>
    <message>
        <source>Check the cable and the power supply, then power the device off and on and upload again.</source>
        <translation>Prüfen Sie Kabel und Stromversorgung, schalten Sie dann das Gerät aus und wieder ein und laden Sie erneut hoch.</translation>
    </message>
    <message>
        <source>Nothing was written to the device: it is as it was.</source>
        <translation>Auf das Gerät wurde nichts geschrieben: Es ist unverändert.</translation>
    </message>
    <message>
        <source>The file is cut or damaged: get the boot image again (and check its size).</source>
        <translation>Die Datei ist abgeschnitten oder beschädigt: Beschaffen Sie das Boot-Image erneut (und prüfen Sie seine Größe).</translation>
    </message>
    <message>
        <source>The device rejected a segment with its status %1.</source>
        <translation>Das Gerät hat ein Segment mit dem Status %1 abgelehnt.</translation>
    </message>
    <message>
        <source>Check that the image is meant for this device, then upload again.</source>
        <translation>Prüfen Sie, ob das Image für dieses Gerät bestimmt ist, und laden Sie dann erneut hoch.</translation>
    </message>
    <message>
        <source>The device did not show up: no bootloader start was seen within about 8 seconds. Check the cable, the port and the speed, then power the device on after pressing Upload.</source>
        <translation>Das Gerät hat sich nicht gemeldet: Innerhalb von etwa 8 Sekunden wurde kein Start des Bootloaders erkannt. Prüfen Sie Kabel, Anschluss und Geschwindigkeit und schalten Sie das Gerät ein, nachdem Sie auf Upload gedrückt haben.</translation>
    </message>
    <message>
        <source>The bootloader did not answer the version query. Check that the speed is the bootloader&apos;s and that nothing else uses the line, then power the device off and on and upload again.</source>
        <translation>Der Bootloader hat die Versionsabfrage nicht beantwortet. Prüfen Sie, ob die Geschwindigkeit die des Bootloaders ist und dass nichts anderes die Leitung benutzt, schalten Sie dann das Gerät aus und wieder ein und laden Sie erneut hoch.</translation>
    </message>
    <message>
        <source>The bootloader did not answer the serial number or application name query.</source>
        <translation>Der Bootloader hat die Abfrage der Seriennummer oder des Anwendungsnamens nicht beantwortet.</translation>
    </message>
    <message>
        <source>The bootloader did not answer the info query.</source>
        <translation>Der Bootloader hat die Info-Abfrage nicht beantwortet.</translation>
    </message>
    <message>
        <source>The device did not answer the segment selection.</source>
        <translation>Das Gerät hat die Segmentauswahl nicht beantwortet.</translation>
    </message>
    <message>
        <source>The device selected another segment than the one asked for.</source>
        <translation>Das Gerät hat ein anderes Segment als das angeforderte ausgewählt.</translation>
    </message>
    <message>
        <source>Check that the image is meant for this device, then power the device off and on and upload again.</source>
        <translation>Prüfen Sie, ob das Image für dieses Gerät bestimmt ist, schalten Sie dann das Gerät aus und wieder ein und laden Sie erneut hoch.</translation>
    </message>
    <message>
        <source>The device stopped in the middle of a data request.</source>
        <translation>Das Gerät hat mitten in einer Datenanforderung aufgehört.</translation>
    </message>
    <message>
        <source>The device sent no valid status after a segment.</source>
        <translation>Das Gerät hat nach einem Segment keinen gültigen Status gesendet.</translation>
    </message>
    <message>
        <source>The device did not tell the new application&apos;s name after the upload, so it is not known whether the application was installed. Power the device off and on and upload again.</source>
        <translation>Das Gerät hat nach dem Hochladen den Namen der neuen Anwendung nicht gemeldet; daher ist nicht bekannt, ob die Anwendung installiert wurde. Schalten Sie das Gerät aus und wieder ein und laden Sie erneut hoch.</translation>
    </message>
    <message>
        <source>The updated bootloader did not start.</source>
        <translation>Der aktualisierte Bootloader ist nicht gestartet.</translation>
    </message>
    <message>
        <source>The updated bootloader did not answer the sync byte.</source>
        <translation>Der aktualisierte Bootloader hat das Sync-Byte nicht beantwortet.</translation>
    </message>
    <message>
        <source>The updated bootloader did not answer the version query. Power the device off and on and upload the application: the bootloader&apos;s version shows at the start. If it does not start, send the boot image again.</source>
        <translation>Der aktualisierte Bootloader hat die Versionsabfrage nicht beantwortet. Schalten Sie das Gerät aus und wieder ein und laden Sie die Anwendung hoch: Die Version des Bootloaders wird zu Beginn angezeigt. Startet er nicht, senden Sie das Boot-Image erneut.</translation>
    </message>
    <message>
        <source>The device did not restart into the boot updater.</source>
        <translation>Das Gerät ist nicht in den Boot-Updater neu gestartet.</translation>
    </message>
    <message>
        <source>The boot updater did not answer the version query.</source>
        <translation>Der Boot-Updater hat die Versionsabfrage nicht beantwortet.</translation>
    </message>
    <message>
        <source>The device started but did not answer the sync byte. Check the speed.</source>
        <translation>Das Gerät ist gestartet, hat aber das Sync-Byte nicht beantwortet. Prüfen Sie die Geschwindigkeit.</translation>
    </message>
    <message>
        <source>The image file cannot be opened or read.</source>
        <translation>Die Image-Datei kann nicht geöffnet oder gelesen werden.</translation>
    </message>
    <message>
        <source>Check that the file is still there (a removed drive, a moved folder) and that you may read it, then choose it again.</source>
        <translation>Prüfen Sie, ob die Datei noch vorhanden ist (ein entferntes Laufwerk, ein verschobener Ordner) und ob Sie sie lesen dürfen, und wählen Sie sie dann erneut.</translation>
    </message>
    <message>
        <source>The image file is larger than 131072 bytes, so it is no update image for this device.</source>
        <translation>Die Image-Datei ist größer als 131072 Bytes und daher kein Update-Image für dieses Gerät.</translation>
    </message>
    <message>
        <source>Choose the right .cry file.</source>
        <translation>Wählen Sie die richtige .cry-Datei.</translation>
    </message>
    <message>
        <source>The image file is empty.</source>
        <translation>Die Image-Datei ist leer.</translation>
    </message>
    <message>
        <source>It may have been cut while copied: copy it again, or choose another.</source>
        <translation>Sie wurde beim Kopieren vielleicht abgeschnitten: Kopieren Sie sie erneut oder wählen Sie eine andere.</translation>
    </message>
    <message>
        <source>The boot image is shorter than its 16-byte header.</source>
        <translation>Das Boot-Image ist kürzer als sein 16-Byte-Kopf.</translation>
    </message>
    <message>
        <source>The boot image&apos;s first segment length reaches past the end of the file.</source>
        <translation>Die Länge des ersten Segments des Boot-Images reicht über das Dateiende hinaus.</translation>
    </message>
    <message>
        <source>The device asked for bytes outside the image; nothing was sent for them, so the image is probably not meant for this device.</source>
        <translation>Das Gerät hat Bytes außerhalb des Images angefordert; dafür wurde nichts gesendet, das Image ist also wahrscheinlich nicht für dieses Gerät bestimmt.</translation>
    </message>
    <message>
        <source>The device&apos;s application is half written and will not run: upload the right image for this device before using it.</source>
        <translation>Die Anwendung des Geräts ist halb geschrieben und läuft nicht: Laden Sie das richtige Image für dieses Gerät hoch, bevor Sie es verwenden.</translation>
    </message>
    <message>
        <source>The port could not be opened.</source>
        <translation>Der Anschluss konnte nicht geöffnet werden.</translation>
    </message>
    <message>
        <source>Unknown error.</source>
        <translation>Unbekannter Fehler.</translation>
    </message>
</context>
<context>
    <name>quillet::app::station::HistoryView</name>
    <message>
        <source>Passed</source>
        <translation>Bestanden</translation>
    </message>
    <message>
        <source>Failed</source>
        <translation>Fehlgeschlagen</translation>
    </message>
    <message>
        <source>Cancelled</source>
        <translation>Abgebrochen</translation>
    </message>
    <message>
        <source>Cut off</source>
        <translation>Unterbrochen</translation>
    </message>
    <message>
        <source>Skipped</source>
        <translation>Übersprungen</translation>
    </message>
    <message>
        <source>History</source>
        <translation>Verlauf</translation>
    </message>
    <message>
        <source>Serial number</source>
        <translation>Seriennummer</translation>
    </message>
    <message>
        <source>Search by serial number</source>
        <translation>Nach Seriennummer suchen</translation>
    </message>
    <message>
        <source>&amp;Serial:</source>
        <translation>&amp;Seriennummer:</translation>
    </message>
    <message>
        <source>Filter by result</source>
        <translation>Nach Ergebnis filtern</translation>
    </message>
    <message>
        <source>All results</source>
        <translation>Alle Ergebnisse</translation>
    </message>
    <message>
        <source>&amp;Result:</source>
        <translation>&amp;Ergebnis:</translation>
    </message>
    <message>
        <source>On &amp;day:</source>
        <translation>Am &amp;Tag:</translation>
    </message>
    <message>
        <source>Only the records of one day</source>
        <translation>Nur die Datensätze eines Tages</translation>
    </message>
    <message>
        <source>Day</source>
        <translation>Tag</translation>
    </message>
    <message>
        <source>&amp;Export CSV...</source>
        <translation>Als CSV e&amp;xportieren...</translation>
    </message>
    <message>
        <source>Export the records shown by the filter as CSV</source>
        <translation>Die vom Filter gezeigten Datensätze als CSV exportieren</translation>
    </message>
    <message>
        <source>Records, newest first</source>
        <translation>Datensätze, neueste zuerst</translation>
    </message>
    <message>
        <source>Ended</source>
        <translation>Ende</translation>
    </message>
    <message>
        <source>Port</source>
        <translation>Anschluss</translation>
    </message>
    <message>
        <source>Board</source>
        <translation>Platine</translation>
    </message>
    <message>
        <source>Serial</source>
        <translation>Seriennummer</translation>
    </message>
    <message>
        <source>Result</source>
        <translation>Ergebnis</translation>
    </message>
    <message>
        <source>Code</source>
        <translation>Code</translation>
    </message>
    <message>
        <source>Seconds</source>
        <translation>Sekunden</translation>
    </message>
    <message>
        <source>Old application</source>
        <translation>Alte Anwendung</translation>
    </message>
    <message>
        <source>New application</source>
        <translation>Neue Anwendung</translation>
    </message>
    <message>
        <source>Station</source>
        <translation>Station</translation>
    </message>
    <message>
        <source>Operator</source>
        <translation>Bediener</translation>
    </message>
    <message>
        <source>Ne&amp;west</source>
        <translation>&amp;Neueste</translation>
    </message>
    <message>
        <source>&amp;Newer</source>
        <translation>N&amp;euere</translation>
    </message>
    <message>
        <source>&amp;Older</source>
        <translation>Ä&amp;ltere</translation>
    </message>
    <message>
        <source>Ol&amp;dest</source>
        <translation>Äl&amp;teste</translation>
    </message>
    <message>
        <source>Newest records</source>
        <translation>Neueste Datensätze</translation>
    </message>
    <message>
        <source>Newer records</source>
        <translation>Neuere Datensätze</translation>
    </message>
    <message>
        <source>Older records</source>
        <translation>Ältere Datensätze</translation>
    </message>
    <message>
        <source>Oldest records</source>
        <translation>Älteste Datensätze</translation>
    </message>
    <message>
        <source>Reading the records...</source>
        <translation>Die Datensätze werden gelesen...</translation>
    </message>
    <message>
        <source>The records cannot be read: %1</source>
        <translation>Die Datensätze können nicht gelesen werden: %1</translation>
    </message>
    <message>
        <source>No records.</source>
        <translation>Keine Datensätze.</translation>
    </message>
    <message>
        <source>Records %1 to %2 of %3</source>
        <translation>Datensätze %1 bis %2 von %3</translation>
    </message>
    <message>
        <source>Export the records as CSV</source>
        <translation>Datensätze als CSV exportieren</translation>
    </message>
    <message>
        <source>CSV files (*.csv);;All files (*)</source>
        <translation>CSV-Dateien (*.csv);;Alle Dateien (*)</translation>
    </message>
    <message>
        <source>Exporting the records to %1...</source>
        <translation>Die Datensätze werden nach %1 exportiert...</translation>
    </message>
    <message>
        <source>Records exported to %1: %2.</source>
        <translation>Datensätze nach %1 exportiert: %2.</translation>
    </message>
    <message>
        <source>The records could not be exported: %1</source>
        <translation>Die Datensätze konnten nicht exportiert werden: %1</translation>
    </message>
</context>
</TS>
