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
    <message>
        <source>Check the cable, the port and the speed, then power the device on after starting the program.</source>
        <translation>Prüfen Sie Kabel, Anschluss und Geschwindigkeit und schalten Sie das Gerät ein, nachdem Sie das Programm gestartet haben.</translation>
    </message>
    <message>
        <source>Check the cable, the port and the speed, then power the device on while the slot waits for a board.</source>
        <translation>Prüfen Sie Kabel, Anschluss und Geschwindigkeit und schalten Sie das Gerät ein, während der Platz auf eine Platine wartet.</translation>
    </message>
    <message>
        <source>Check the cable, the port and the speed, then power the device on after pressing Upload.</source>
        <translation>Prüfen Sie Kabel, Anschluss und Geschwindigkeit und schalten Sie das Gerät ein, nachdem Sie auf Upload gedrückt haben.</translation>
    </message>
    <message>
        <source>The device did not show up: no bootloader start was seen within about 8 seconds.</source>
        <translation>Das Gerät hat sich nicht gemeldet: Innerhalb von etwa 8 Sekunden wurde kein Start des Bootloaders erkannt.</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>%1 passed, %2 failed, %3 skipped</source>
        <translation>%1 bestanden, %2 fehlgeschlagen, %3 übersprungen</translation>
    </message>
    <message>
        <source>yield %1 %</source>
        <translation>Ausbeute %1 %</translation>
    </message>
    <message>
        <source>yield -</source>
        <translation>Ausbeute -</translation>
    </message>
    <message>
        <source>%1 boards an hour</source>
        <translation>%1 Platinen pro Stunde</translation>
    </message>
    <message>
        <source>- boards an hour</source>
        <translation>- Platinen pro Stunde</translation>
    </message>
    <message>
        <source>median cycle %1 s</source>
        <translation>Median-Zyklus %1 s</translation>
    </message>
    <message>
        <source>median cycle -</source>
        <translation>Median-Zyklus -</translation>
    </message>
</context>
<context>
    <name>quillet::app::TForm1</name>
    <message>
        <source>About Quillet</source>
        <translation>Über Quillet</translation>
    </message>
    <message>
        <source>%1
%2

Uploads update images into a device through its serial bootloader.

Copyright (c) 2026 The Quillet developers.
Free software under the MIT licence; it uses Qt under the GNU LGPL version 3. The licence texts come with the program.</source>
        <translation>%1
%2

Lädt Update-Images über den seriellen Bootloader in ein Gerät.

Copyright (c) 2026 The Quillet developers.
Freie Software unter der MIT-Lizenz; verwendet Qt unter der GNU LGPL Version 3. Die Lizenztexte liegen dem Programm bei.</translation>
    </message>
    <message>
        <source>1. Pick the serial port and the speed of the device&apos;s bootloader.
2. Press Upload SW (or drop a .cry image onto the window), then power the device on.
3. Choose the update image (.cry). A boot image asks first: it replaces the bootloader itself.
4. Wait for &quot;Finished.&quot; Do not unplug or power off before it.

A failed upload ends with &quot;Error:N&quot;. What N means and what to do next shows over the log; the log&apos;s menu (right button, or Shift+F10) shows it again and saves the log.
  1-31: the device did not answer as expected (cable, power, speed).
  40-45: the image file cannot be used; nothing was written to the device (45: the device asked for bytes outside it).
  100: the port could not be opened.
  2305-2559: the device refused a segment with its own status.

</source>
        <translation>1. Wählen Sie den seriellen Anschluss und die Geschwindigkeit des Bootloaders des Geräts.
2. Drücken Sie Upload SW (oder ziehen Sie ein .cry-Image auf das Fenster) und schalten Sie dann das Gerät ein.
3. Wählen Sie das Update-Image (.cry). Ein Boot-Image fragt vorher nach: Es ersetzt den Bootloader selbst.
4. Warten Sie auf &quot;Finished.&quot; Trennen Sie das Gerät vorher nicht und schalten Sie es nicht aus.

Ein fehlgeschlagener Upload endet mit &quot;Error:N&quot;. Was N bedeutet und was als Nächstes zu tun ist, steht über dem Protokoll; das Menü des Protokolls (rechte Maustaste oder Umschalt+F10) zeigt es erneut und speichert das Protokoll.
  1-31: Das Gerät hat nicht wie erwartet geantwortet (Kabel, Stromversorgung, Geschwindigkeit).
  40-45: Die Image-Datei ist nicht verwendbar; auf das Gerät wurde nichts geschrieben (45: Das Gerät hat Bytes außerhalb des Images angefordert).
  100: Der Anschluss konnte nicht geöffnet werden.
  2305-2559: Das Gerät hat ein Segment mit seinem eigenen Status abgelehnt.

</translation>
    </message>
    <message>
        <source>This build keeps no records of the uploads.</source>
        <translation>Diese Ausgabe des Programms zeichnet die Uploads nicht auf.</translation>
    </message>
    <message>
        <source>Every upload that reaches a device is recorded in %1 (the records stay when the program is removed).</source>
        <translation>Jeder Upload, der ein Gerät erreicht, wird in %1 aufgezeichnet (die Aufzeichnungen bleiben, wenn das Programm entfernt wird).</translation>
    </message>
    <message>
        <source>Quillet Help</source>
        <translation>Quillet-Hilfe</translation>
    </message>
    <message>
        <source>USB %1</source>
        <translation>USB %1</translation>
    </message>
    <message>
        <source>serial number %1</source>
        <translation>Seriennummer %1</translation>
    </message>
    <message>
        <source>%1 is not connected now: it stays chosen and is used again when it is back</source>
        <translation>%1 ist gerade nicht verbunden: Er bleibt gewählt und wird wieder benutzt, sobald er zurück ist</translation>
    </message>
    <message>
        <source>Pick one from the list.</source>
        <translation>Wählen Sie einen aus der Liste.</translation>
    </message>
    <message>
        <source>On Linux add yourself to the dialout group.</source>
        <translation>Unter Linux nehmen Sie sich in die Gruppe dialout auf.</translation>
    </message>
    <message>
        <source>Log</source>
        <translation>Protokoll</translation>
    </message>
    <message>
        <source>Progress</source>
        <translation>Fortschritt</translation>
    </message>
    <message>
        <source>Serial port</source>
        <translation>Serieller Anschluss</translation>
    </message>
    <message>
        <source>Speed (baud)</source>
        <translation>Geschwindigkeit (Baud)</translation>
    </message>
    <message>
        <source>Hide (the log&apos;s menu still explains the error)</source>
        <translation>Ausblenden (das Menü des Protokolls erklärt den Fehler weiterhin)</translation>
    </message>
    <message>
        <source>Hide the explanation</source>
        <translation>Erklärung ausblenden</translation>
    </message>
    <message>
        <source>Error explanation</source>
        <translation>Fehlererklärung</translation>
    </message>
    <message>
        <source>The window closes when the upload has ended.</source>
        <translation>Das Fenster schließt sich, sobald der Upload beendet ist.</translation>
    </message>
    <message>
        <source>Error %1: %2</source>
        <translation>Fehler %1: %2</translation>
    </message>
    <message>
        <source>Error 1: %1 Plug it in again, then upload again.</source>
        <translation>Fehler 1: %1 Stecken Sie ihn wieder ein und laden Sie dann erneut hoch.</translation>
    </message>
    <message>
        <source>File: %1</source>
        <translation>Datei: %1</translation>
    </message>
    <message>
        <source>Reason: no port is selected — the port list is empty</source>
        <translation>Grund: Es ist kein Anschluss gewählt – die Anschlussliste ist leer</translation>
    </message>
    <message>
        <source>Reason: the chosen port %1 is not connected now — plug it in again, or pick another port</source>
        <translation>Grund: Der gewählte Anschluss %1 ist gerade nicht verbunden – stecken Sie ihn wieder ein oder wählen Sie einen anderen Anschluss</translation>
    </message>
    <message>
        <source>Reason: %1</source>
        <translation>Grund: %1</translation>
    </message>
    <message>
        <source>System: %1</source>
        <translation>System: %1</translation>
    </message>
    <message>
        <source>Confirm</source>
        <translation>Bestätigen</translation>
    </message>
    <message>
        <source>&amp;Explain Error:%1</source>
        <translation>Error:%1 &amp;erklären</translation>
    </message>
    <message>
        <source>Upload %1</source>
        <translation>%1 hochladen</translation>
    </message>
    <message>
        <source>Help	F1</source>
        <translation>Hilfe	F1</translation>
    </message>
    <message>
        <source>Save log...</source>
        <translation>Protokoll &amp;speichern...</translation>
    </message>
    <message>
        <source>&amp;About Quillet</source>
        <translation>Ü&amp;ber Quillet</translation>
    </message>
    <message>
        <source>Save Log</source>
        <translation>Protokoll speichern</translation>
    </message>
    <message>
        <source>Text files (*.txt);;All files (*)</source>
        <translation>Textdateien (*.txt);;Alle Dateien (*)</translation>
    </message>
    <message>
        <source>The log could not be written to %1.</source>
        <translation>Das Protokoll konnte nicht nach %1 geschrieben werden.</translation>
    </message>
    <message>
        <source>%1 is chosen: press Upload SW, then power the device on.</source>
        <translation>%1 ist gewählt: Drücken Sie Upload SW und schalten Sie dann das Gerät ein.</translation>
    </message>
    <message>
        <source>%1 is no update image: only a .cry file can be dropped here.</source>
        <translation>%1 ist kein Update-Image: Hier kann nur eine .cry-Datei abgelegt werden.</translation>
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
<context>
    <name>quillet::app::station::SlotsDialog</name>
    <message>
        <source>Slots</source>
        <translation>Plätze</translation>
    </message>
    <message>
        <source>Tick the ports that are slots of this station (1 to %1) and name them.</source>
        <translation>Haken Sie die Anschlüsse an, die Plätze dieser Station sind (1 bis %1), und benennen Sie sie.</translation>
    </message>
    <message>
        <source>Port</source>
        <translation>Anschluss</translation>
    </message>
    <message>
        <source>Slot name</source>
        <translation>Name des Platzes</translation>
    </message>
    <message>
        <source>Ports and slots</source>
        <translation>Anschlüsse und Plätze</translation>
    </message>
    <message>
        <source>%1 (not there now)</source>
        <translation>%1 (derzeit nicht vorhanden)</translation>
    </message>
    <message>
        <source>Tick &amp;all</source>
        <translation>&amp;Alle anhaken</translation>
    </message>
    <message>
        <source>Tick &amp;none</source>
        <translation>&amp;Keinen anhaken</translation>
    </message>
    <message>
        <source>Tick one port at least.</source>
        <translation>Haken Sie mindestens einen Anschluss an.</translation>
    </message>
    <message>
        <source>At most %1 slots: untick %2.</source>
        <translation>Höchstens %1 Plätze: Entfernen Sie %2 Haken.</translation>
    </message>
</context>
<context>
    <name>quillet::app::station::StationTile</name>
    <message>
        <source>Serial %1</source>
        <translation>Seriennummer %1</translation>
    </message>
    <message>
        <source>%1 → %2</source>
        <translation>%1 → %2</translation>
    </message>
    <message>
        <source>Waiting for a board</source>
        <translation>Wartet auf eine Platine</translation>
    </message>
    <message>
        <source>Not started</source>
        <translation>Nicht gestartet</translation>
    </message>
    <message>
        <source>Connecting</source>
        <translation>Verbindet</translation>
    </message>
    <message>
        <source>Sending %1 %</source>
        <translation>Sendet %1 %</translation>
    </message>
    <message>
        <source>about %1 s left</source>
        <translation>noch etwa %1 s</translation>
    </message>
    <message>
        <source>Finishing (new bootloader)</source>
        <translation>Schließt ab (neuer Bootloader)</translation>
    </message>
    <message>
        <source>Finishing</source>
        <translation>Schließt ab</translation>
    </message>
    <message>
        <source>PASS</source>
        <translation>BESTANDEN</translation>
    </message>
    <message>
        <source>FAIL  code %1</source>
        <translation>FEHLER  Code %1</translation>
    </message>
    <message>
        <source>The upload was %1.</source>
        <translation>Das Hochladen wurde beendet: %1.</translation>
    </message>
    <message>
        <source>SKIPPED</source>
        <translation>ÜBERSPRUNGEN</translation>
    </message>
    <message>
        <source>Already done with this image: left alone. Take the next board.</source>
        <translation>Mit diesem Image schon erledigt: unverändert gelassen. Nehmen Sie die nächste Platine.</translation>
    </message>
    <message>
        <source>PORT GONE</source>
        <translation>ANSCHLUSS FEHLT</translation>
    </message>
    <message>
        <source>Plug the port in again: the slot takes it back by itself.</source>
        <translation>Stecken Sie den Anschluss wieder ein: Der Platz übernimmt ihn von selbst.</translation>
    </message>
    <message>
        <source>Stopped</source>
        <translation>Angehalten</translation>
    </message>
    <message>
        <source>%1 s</source>
        <translation>%1 s</translation>
    </message>
    <message>
        <source>took %1 s</source>
        <translation>dauerte %1 s</translation>
    </message>
    <message>
        <source>%1 passed, %2 failed</source>
        <translation>%1 bestanden, %2 fehlgeschlagen</translation>
    </message>
</context>
<context>
    <name>quillet::app::station::StationWindow</name>
    <message>
        <source>Quillet Station</source>
        <translation>Quillet Station</translation>
    </message>
    <message>
        <source>Image</source>
        <translation>Image</translation>
    </message>
    <message>
        <source>S&amp;peed:</source>
        <translation>&amp;Geschwindigkeit:</translation>
    </message>
    <message>
        <source>Speed (baud)</source>
        <translation>Geschwindigkeit (Baud)</translation>
    </message>
    <message>
        <source>&amp;Start</source>
        <translation>&amp;Start</translation>
    </message>
    <message>
        <source>Arm every slot: each waits for a board, uploads and waits for the next (F5)</source>
        <translation>Alle Plätze scharf schalten: Jeder wartet auf eine Platine, lädt hoch und wartet auf die nächste (F5)</translation>
    </message>
    <message>
        <source>S&amp;top</source>
        <translation>S&amp;topp</translation>
    </message>
    <message>
        <source>No new boards: the boards under way finish (Shift+F5)</source>
        <translation>Keine neuen Platinen: Die laufenden Platinen werden fertig (Umschalt+F5)</translation>
    </message>
    <message>
        <source>Run</source>
        <translation>Lauf</translation>
    </message>
    <message>
        <source>Slots</source>
        <translation>Plätze</translation>
    </message>
    <message>
        <source>Since Start</source>
        <translation>Seit Start</translation>
    </message>
    <message>
        <source>Since the station opened</source>
        <translation>Seit die Station geöffnet wurde</translation>
    </message>
    <message>
        <source>Failed by code</source>
        <translation>Fehler nach Code</translation>
    </message>
    <message>
        <source>Records</source>
        <translation>Datensätze</translation>
    </message>
    <message>
        <source>Since Start:</source>
        <translation>Seit Start:</translation>
    </message>
    <message>
        <source>Since opened:</source>
        <translation>Seit geöffnet:</translation>
    </message>
    <message>
        <source>Failed by code:</source>
        <translation>Fehler nach Code:</translation>
    </message>
    <message>
        <source>Records:</source>
        <translation>Datensätze:</translation>
    </message>
    <message>
        <source>Not started: press Start to arm the slots.</source>
        <translation>Nicht gestartet: Drücken Sie Start, um die Plätze scharf zu schalten.</translation>
    </message>
    <message>
        <source>St&amp;ation</source>
        <translation>St&amp;ation</translation>
    </message>
    <message>
        <source>S&amp;lots...</source>
        <translation>&amp;Plätze...</translation>
    </message>
    <message>
        <source>Choose &amp;image...</source>
        <translation>&amp;Image wählen...</translation>
    </message>
    <message>
        <source>&amp;Operator and station...</source>
        <translation>&amp;Bediener und Station...</translation>
    </message>
    <message>
        <source>Skip boards already &amp;done</source>
        <translation>Bereits &amp;erledigte Platinen überspringen</translation>
    </message>
    <message>
        <source>Serve &amp;page...</source>
        <translation>Seite be&amp;reitstellen...</translation>
    </message>
    <message>
        <source>&amp;History...</source>
        <translation>&amp;Verlauf...</translation>
    </message>
    <message>
        <source>&amp;Close</source>
        <translation>S&amp;chließen</translation>
    </message>
    <message>
        <source>No slots yet: choose them with Station &gt; Slots... (Ctrl+L).</source>
        <translation>Noch keine Plätze: Wählen Sie sie mit Station &gt; Plätze... (Strg+L).</translation>
    </message>
    <message>
        <source>No image: choose one with Station &gt; Choose image... (Ctrl+O).</source>
        <translation>Kein Image: Wählen Sie eines mit Station &gt; Image wählen... (Strg+O).</translation>
    </message>
    <message>
        <source>Image %1: %2 bytes, SHA-256 %3</source>
        <translation>Image %1: %2 Bytes, SHA-256 %3</translation>
    </message>
    <message>
        <source>(boot image: a new bootloader)</source>
        <translation>(Boot-Image: ein neuer Bootloader)</translation>
    </message>
    <message>
        <source>not kept by this build</source>
        <translation>in diesem Build nicht gespeichert</translation>
    </message>
    <message>
        <source>operator %1, station %2</source>
        <translation>Bediener %1, Station %2</translation>
    </message>
    <message>
        <source>-</source>
        <translation>-</translation>
    </message>
    <message>
        <source>boards already done are skipped</source>
        <translation>bereits erledigte Platinen werden übersprungen</translation>
    </message>
    <message>
        <source>%1 cannot be sent: %2</source>
        <translation>%1 kann nicht gesendet werden: %2</translation>
    </message>
    <message>
        <source>Select Update File</source>
        <translation>Update-Datei auswählen</translation>
    </message>
    <message>
        <source>Operator and station</source>
        <translation>Bediener und Station</translation>
    </message>
    <message>
        <source>Every board&apos;s record names them.</source>
        <translation>Der Datensatz jeder Platine nennt sie.</translation>
    </message>
    <message>
        <source>&amp;Operator:</source>
        <translation>&amp;Bediener:</translation>
    </message>
    <message>
        <source>S&amp;tation:</source>
        <translation>S&amp;tation:</translation>
    </message>
    <message>
        <source>Confirm</source>
        <translation>Bestätigen</translation>
    </message>
    <message>
        <source>Boot Upgrade may damage your device forever!!!</source>
        <translation>Das Boot-Upgrade kann Ihr Gerät für immer beschädigen!!!</translation>
    </message>
    <message>
        <source>1 slot will get a new bootloader, every board of this run.</source>
        <translation>1 Platz erhält einen neuen Bootloader, jede Platine dieses Laufs.</translation>
    </message>
    <message>
        <source>%1 slots will get a new bootloader, every board of this run.</source>
        <translation>%1 Plätze erhalten einen neuen Bootloader, jede Platine dieses Laufs.</translation>
    </message>
    <message>
        <source>Boot Upgrade File Selected!!! Continue?</source>
        <translation>Boot-Upgrade-Datei ausgewählt!!! Fortfahren?</translation>
    </message>
    <message>
        <source>Boot Upgrade Canceled!</source>
        <translation>Boot-Upgrade abgebrochen!</translation>
    </message>
    <message>
        <source>The station&apos;s records cannot be kept: %1
No board is taken.</source>
        <translation>Die Datensätze der Station können nicht gespeichert werden: %1
Es wird keine Platine angenommen.</translation>
    </message>
    <message>
        <source>Armed: every slot waits for a board. Power the boards on.</source>
        <translation>Scharf: Jeder Platz wartet auf eine Platine. Schalten Sie die Platinen ein.</translation>
    </message>
    <message>
        <source>Stopping: a boot update is running; it finishes, then its slot stops. No new boards.</source>
        <translation>Wird angehalten: Ein Boot-Update läuft; es wird fertig, dann hält sein Platz an. Keine neuen Platinen.</translation>
    </message>
    <message>
        <source>Stopping: the boards under way finish. No new boards.</source>
        <translation>Wird angehalten: Die laufenden Platinen werden fertig. Keine neuen Platinen.</translation>
    </message>
    <message>
        <source>Stopping.</source>
        <translation>Wird angehalten.</translation>
    </message>
    <message>
        <source>code %1: %2</source>
        <translation>Code %1: %2</translation>
    </message>
    <message>
        <source>none</source>
        <translation>keine</translation>
    </message>
    <message>
        <source>not started</source>
        <translation>nicht gestartet</translation>
    </message>
    <message>
        <source>Stopped: press Start to arm the slots again.</source>
        <translation>Angehalten: Drücken Sie Start, um die Plätze wieder scharf zu schalten.</translation>
    </message>
    <message>
        <source>%1: board log</source>
        <translation>%1: Platinen-Protokoll</translation>
    </message>
    <message>
        <source>Board log of %1</source>
        <translation>Platinen-Protokoll von %1</translation>
    </message>
    <message>
        <source>No board yet on this slot.</source>
        <translation>Noch keine Platine auf diesem Platz.</translation>
    </message>
    <message>
        <source>Closing once the boards under way have finished.</source>
        <translation>Wird geschlossen, sobald die laufenden Platinen fertig sind.</translation>
    </message>
    <message>
        <source>Serve page</source>
        <translation>Seite bereitstellen</translation>
    </message>
    <message>
        <source>The station&apos;s page is served on this computer only (127.0.0.1).
Port:</source>
        <translation>Die Seite der Station wird nur auf diesem Computer bereitgestellt (127.0.0.1).
Port:</translation>
    </message>
    <message>
        <source>The page cannot be served: %1</source>
        <translation>Die Seite kann nicht bereitgestellt werden: %1</translation>
    </message>
    <message>
        <source>The station&apos;s page is at %1</source>
        <translation>Die Seite der Station ist unter %1 erreichbar</translation>
    </message>
</context>
</TS>
