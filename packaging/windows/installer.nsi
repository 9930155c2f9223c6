; The Windows installer of ZUV KNAR (NSIS 3, built by scripts/windows.sh):
; the VST3 bundle into %CommonProgramFiles%\VST3, where every VST3 host looks,
; the CLAP (when the build made one) into %CommonProgramFiles%\CLAP, where
; every CLAP host looks, and knar.exe with the README, the licences and the
; uninstaller into
; %ProgramFiles%\ZUV Audio\KNAR, registered in the installed-programs list.
; /S installs silently; the uninstaller takes /S too.
;
; makensis -DVERSION=0.1.0 -DSTAGE=<folder with "ZUV KNAR.vst3", knar.exe,
;          README.txt, licences\ (LICENSE.txt among them)> -DOUTFILE=<setup.exe> installer.nsi
;
; Before anything is installed, the licence page shows LICENSE.txt: ZUV KNAR
; under the GNU General Public License version 3 or later, the terms under
; which its binaries, built with JUCE, are distributed.

; A 64-bit installer: it runs where the plug-in runs, without 32-bit Windows support (WoW64).
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "x64.nsh"

!define PRODUCT "ZUV KNAR"
!define PUBLISHER "ZUV Audio"
!define BUNDLE "ZUV KNAR.vst3"
!define CLAP "ZUV KNAR.clap"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\ZUV KNAR"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PUBLISHER}\KNAR"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PUBLISHER}"

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "FileDescription" "${PRODUCT} ${VERSION} setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "2026 ${PUBLISHER}, GNU GPL v3 or later"

!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_NOAUTOCLOSE
!define MUI_WELCOMEPAGE_TEXT "This installs the ${PRODUCT} ${VERSION} plug-in as a VST3 and a CLAP into$\r$\n$\r$\n  %CommonProgramFiles%\VST3\${BUNDLE}$\r$\n  %CommonProgramFiles%\CLAP\${CLAP}$\r$\n$\r$\nwhere every VST3 and CLAP host finds it, and knar, its command-line host, into the folder you choose next.$\r$\n$\r$\nRescan plug-ins in your DAW afterwards."
!insertmacro MUI_PAGE_WELCOME
!define MUI_LICENSEPAGE_TEXT_TOP "ZUV KNAR is free software, under the GNU General Public License version 3 or later."
!define MUI_LICENSEPAGE_TEXT_BOTTOM "The licence asks nothing of you to use the plug-in. Click Next to go on."
!define MUI_LICENSEPAGE_BUTTON "&Next >"
!insertmacro MUI_PAGE_LICENSE "${STAGE}\licences\LICENSE.txt"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Function .onInit
    ${IfNot} ${RunningX64}
        MessageBox MB_ICONSTOP "${PRODUCT} needs 64-bit Windows." /SD IDOK
        Abort
    ${EndIf}
    SetRegView 64
FunctionEnd

Function un.onInit
    SetRegView 64
FunctionEnd

Section "Install"
    SetShellVarContext all

    ; A bundle left by an earlier version goes first, so that no old file stays inside.
    RMDir /r "$COMMONFILES64\VST3\${BUNDLE}"
    SetOutPath "$COMMONFILES64\VST3\${BUNDLE}"
    File /r "${STAGE}\${BUNDLE}\*.*"

!if /FileExists "${STAGE}\${CLAP}"
    SetOutPath "$COMMONFILES64\CLAP"
    File "${STAGE}\${CLAP}"
!endif

    SetOutPath "$INSTDIR"
    File "${STAGE}\knar.exe"
    File "${STAGE}\README.txt"
    SetOutPath "$INSTDIR\licences"
    File /r "${STAGE}\licences\*.*"

    WriteUninstaller "$INSTDIR\uninstall.exe"

    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\knar.exe"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" ${SIZE_KB}
SectionEnd

Section "Uninstall"
    SetShellVarContext all

    RMDir /r "$COMMONFILES64\VST3\${BUNDLE}"
    Delete "$COMMONFILES64\CLAP\${CLAP}"
    RMDir "$COMMONFILES64\CLAP"

    Delete "$INSTDIR\knar.exe"
    Delete "$INSTDIR\README.txt"
    RMDir /r "$INSTDIR\licences"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    RMDir "$PROGRAMFILES64\${PUBLISHER}"   ; only when empty: nothing else of ours is left there

    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
