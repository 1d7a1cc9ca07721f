; The per-user installer: Marrowlume into %LOCALAPPDATA%\Programs\Marrowlume, no administrator rights, a Start-menu
; shortcut, optionally one in the Startup folder, an Apps & features entry and an uninstaller that keeps the
; user's .marrowlume unless asked. packaging/windows/package.py builds it:
;   makensis -DVERSION=2026.12.15.930 -DSTAGE=<staged files> -DICON=<marrowlume.ico> -DOUTFILE=<setup.exe> marrowlume.nsi
; Silent switches: setup.exe /S [/AUTOSTART]    uninstall.exe /S [/REMOVEDATA]

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
; No file times in the installer: the same files give the same bytes.
SetDateSave off
RequestExecutionLevel user
ManifestDPIAware true
ManifestSupportedOS {8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}

!define PUBLISHER "The Marrowlume developers"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Marrowlume"
; The program holds this mutex while it runs.
!define RUNNING_MUTEX "Local\Marrowlume.Launcher"
!define SHORTCUT "Marrowlume.lnk"

Name "Marrowlume"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Marrowlume"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "Marrowlume ${VERSION}"
ShowInstDetails nevershow
ShowUninstDetails nevershow

VIProductVersion "${VERSION}"
VIFileVersion "${VERSION}"
VIAddVersionKey "ProductName" "Marrowlume"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "Marrowlume installer"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "LegalCopyright" "Copyright (c) 2026 The Marrowlume developers. MIT licence."

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"
!include "Sections.nsh"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_WELCOMEPAGE_TITLE "Install Marrowlume ${VERSION}"
!define MUI_WELCOMEPAGE_TEXT "Marrowlume shows the games installed on this PC as a full-screen grid of icons, and \
  lets you manage them in your browser at http://localhost:1122/ while it runs.$\r$\n$\r$\n\
  It is installed for you alone, in %LOCALAPPDATA%\Programs\Marrowlume: no administrator rights are needed. \
  Installing over an earlier version replaces it in place.$\r$\n$\r$\n\
  Your games list, settings and pictures stay in your own .marrowlume folder.$\r$\n$\r$\n\
  Click Next to continue."
!define MUI_COMPONENTSPAGE_NODESC
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_TEXT "Start Marrowlume"
!define MUI_FINISHPAGE_RUN_FUNCTION StartInstalled
!define MUI_FINISHPAGE_SHOWREADME "$INSTDIR\README.txt"
!define MUI_FINISHPAGE_SHOWREADME_NOTCHECKED

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; Ends the installer or uninstaller with a message (skipped when silent) while the program runs: its files are
; in use, and an uninstall would pull them from under it. Exit code 2.
!macro RefuseWhileRunning WHAT
  System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "${RUNNING_MUTEX}") p .r0'
  ${If} $0 P<> 0
    System::Call 'kernel32::CloseHandle(p r0)'
    MessageBox MB_OK|MB_ICONEXCLAMATION "Marrowlume is running. Close it (Alt+F4 in its window), then run the \
      ${WHAT} again." /SD IDOK
    SetErrorLevel 2
    Quit
  ${EndIf}
!macroend

; The console of the program starts minimised: the launcher opens full screen over it.
!macro Shortcut PATH
  CreateShortcut "${PATH}" "$INSTDIR\marrowlume.exe" "" "$INSTDIR\marrowlume.exe" 0 SW_SHOWMINIMIZED "" \
    "Browse the games installed on this PC"
!macroend

Section "Marrowlume" SectionProgram
  SectionIn RO
  SetOutPath "$INSTDIR"
  File "${STAGE}\marrowlume.exe"
  File "${STAGE}\README.txt"
  SetOutPath "$INSTDIR\licences"
  Delete "$INSTDIR\licences\*.txt"
  File "${STAGE}\licences\*.txt"
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  !insertmacro Shortcut "$SMPROGRAMS\${SHORTCUT}"
  ; The Startup entry follows this install's choice (the next section).
  Delete "$SMSTARTUP\${SHORTCUT}"

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Marrowlume"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\marrowlume.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section /o "Start with Windows" SectionStartup
  !insertmacro Shortcut "$SMSTARTUP\${SHORTCUT}"
SectionEnd

Function .onInit
  !insertmacro RefuseWhileRunning "installer"
  ; An upgrade keeps the Startup entry that the installed version has; /AUTOSTART asks for it.
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/AUTOSTART" $R1
  ${IfNot} ${Errors}
  ${OrIf} ${FileExists} "$SMSTARTUP\${SHORTCUT}"
    !insertmacro SelectSection ${SectionStartup}
  ${EndIf}
FunctionEnd

Function StartInstalled
  ExecShell "" "$SMPROGRAMS\${SHORTCUT}"
FunctionEnd

Section "un.Marrowlume" SectionUninstallProgram
  SectionIn RO
  Delete "$SMPROGRAMS\${SHORTCUT}"
  Delete "$SMSTARTUP\${SHORTCUT}"
  Delete "$INSTDIR\marrowlume.exe"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\licences\*.txt"
  RMDir "$INSTDIR\licences"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd

Section /o "un.Your games list, settings and pictures (.marrowlume)" SectionUninstallData
  RMDir /r "$PROFILE\.marrowlume"
SectionEnd

Function un.onInit
  !insertmacro RefuseWhileRunning "uninstaller"
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/REMOVEDATA" $R1
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${SectionUninstallData}
  ${EndIf}
FunctionEnd
