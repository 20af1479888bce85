; The Windows installer of Quillet, made by scripts/windows-package.sh:
;   makensis -DSTAGE=<folder laid out by cmake --install> -DVERSION=x.y.z.w
;            -DOUTFILE=<setup.exe> -DUNINSTALL_LIST=<file of Delete/RMDir lines>
; Installs for every user into Program Files (the settings live under
; HKEY_LOCAL_MACHINE too), with a Start menu entry and an uninstaller that
; removes exactly the files it installed. /S installs and uninstalls silently.
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma

!include "MUI2.nsh"
!include "x64.nsh"

Name "Quillet"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Quillet"
InstallDirRegKey HKLM "Software\Microsoft\Windows\CurrentVersion\Uninstall\Quillet" "InstallLocation"
RequestExecutionLevel admin
VIProductVersion "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductName" "Quillet"
VIAddVersionKey /LANG=1033 "CompanyName" "torvane.example"
VIAddVersionKey /LANG=1033 "LegalCopyright" "torvane.example"
VIAddVersionKey /LANG=1033 "FileDescription" "Quillet installer"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"

!define MUI_ICON "${STAGE}\quillet.ico"
!define MUI_UNICON "${STAGE}\quillet.ico"
!define MUI_FINISHPAGE_RUN "$INSTDIR\quillet.exe"
!define MUI_LICENSEPAGE_TEXT_TOP "Quillet uses Qt under the GNU LGPL version 3:"
!insertmacro MUI_PAGE_LICENSE "${STAGE}\licenses\NOTICE.txt"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Quillet"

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
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Quillet"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "torvane.example"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\quillet.exe"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; The stored window settings (HKLM\SOFTWARE\Torvane\Quillet) stay, for a
; later install.
Section "Uninstall"
    Delete "$SMPROGRAMS\Quillet\Quillet.lnk"
    RMDir "$SMPROGRAMS\Quillet"
    !include "${UNINSTALL_LIST}"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
