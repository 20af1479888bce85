; The Windows installer of Quillet, made by scripts/windows-package.sh:
;   makensis -DSTAGE=<folder laid out by cmake --install> -DVERSION=x.y.z.w
;            -DOUTFILE=<setup.exe> -DUNINSTALL_LIST=<file of Delete/RMDir lines>
;            -DLICENCE_PAGE=<Quillet's licence, then the third-party notices>
;            [-DWITH_LIBPQ: the programs hold PostgreSQL's libpq, its licence named]
; Installs for every user into Program Files, with a Start menu entry and an
; uninstaller that removes exactly the files it installed; the version on its
; pages and in Apps & features, with the size. /S installs and uninstalls
; silently. The Finish page starts the window with the user's own rights.
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma

!include "MUI2.nsh"
!include "x64.nsh"
!include "FileFunc.nsh"

Name "Quillet ${VERSION}"
; Sharp text at any display scaling.
ManifestDPIAware true
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Quillet"
InstallDirRegKey HKLM "Software\Microsoft\Windows\CurrentVersion\Uninstall\Quillet" "InstallLocation"
RequestExecutionLevel admin
VIProductVersion "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductName" "Quillet"
VIAddVersionKey /LANG=1033 "CompanyName" "torvane.example"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Copyright (c) 2026 The Quillet developers (MIT licence)"
VIAddVersionKey /LANG=1033 "FileDescription" "Quillet installer"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"

!define MUI_ICON "${STAGE}\quillet.ico"
!define MUI_UNICON "${STAGE}\quillet.ico"
; The installer runs as administrator: a window it started would be too, and
; would store its settings machine-wide where the user's own runs do not look
; first. Explorer starts it as the Start menu would, with the user's rights.
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_TEXT "Start Quillet"
!define MUI_FINISHPAGE_RUN_FUNCTION StartAsUser
!ifdef WITH_LIBPQ
!define MUI_LICENSEPAGE_TEXT_TOP "Quillet is free software under the MIT licence; it uses Qt under the GNU LGPL version 3 and PostgreSQL's libpq under the PostgreSQL licence:"
!else
!define MUI_LICENSEPAGE_TEXT_TOP "Quillet is free software under the MIT licence; it uses Qt under the GNU LGPL version 3:"
!endif
!insertmacro MUI_PAGE_LICENSE "${LICENCE_PAGE}"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Quillet"

Function StartAsUser
    Exec '"$WINDIR\explorer.exe" "$INSTDIR\quillet.exe"'
FunctionEnd

Function .onInit
    SetRegView 64
    SetShellVarContext all
FunctionEnd

Function un.onInit
    SetRegView 64
    SetShellVarContext all
FunctionEnd

Section "Quillet"
    SetOutPath "$INSTDIR"
    File /r "${STAGE}\*.*"
    WriteUninstaller "$INSTDIR\uninstall.exe"
    CreateDirectory "$SMPROGRAMS\Quillet"
    CreateShortcut "$SMPROGRAMS\Quillet\Quillet.lnk" "$INSTDIR\quillet.exe" "" "$INSTDIR\quillet.exe" 0
    ; The station for a production line: the same program, its own window.
    CreateShortcut "$SMPROGRAMS\Quillet\Quillet Station.lnk" "$INSTDIR\quillet.exe" "--station" "$INSTDIR\quillet.exe" 0
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Quillet"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "torvane.example"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\quillet.exe"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0  ; KiB
    WriteRegStr HKLM "${UNINSTALL_KEY}" "URLInfoAbout" "https://torvane.example"
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
    ; .cry files open with Quillet (a double-click in Explorer).
    WriteRegStr HKLM "Software\Classes\.cry" "" "Quillet.Image"
    WriteRegStr HKLM "Software\Classes\Quillet.Image" "" "Quillet update image"
    WriteRegStr HKLM "Software\Classes\Quillet.Image\DefaultIcon" "" "$INSTDIR\quillet.exe,0"
    WriteRegStr HKLM "Software\Classes\Quillet.Image\shell\open\command" "" '"$INSTDIR\quillet.exe" "%1"'
    System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'  ; SHCNE_ASSOCCHANGED
SectionEnd

; The stored window settings (SOFTWARE\Torvane\Quillet under HKLM and under
; each user's HKCU) stay, for a later install.
Section "Uninstall"
    Delete "$SMPROGRAMS\Quillet\Quillet.lnk"
    Delete "$SMPROGRAMS\Quillet\Quillet Station.lnk"
    RMDir "$SMPROGRAMS\Quillet"
    !include "${UNINSTALL_LIST}"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
    ; The .cry type, unless another program has taken it over since.
    ReadRegStr $0 HKLM "Software\Classes\.cry" ""
    StrCmp $0 "Quillet.Image" 0 +2
    DeleteRegKey HKLM "Software\Classes\.cry"
    DeleteRegKey HKLM "Software\Classes\Quillet.Image"
    System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
SectionEnd
