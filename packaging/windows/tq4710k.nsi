; The installer of TQ4710K for 64-bit Windows (scripts/package-windows makes it with makensis):
; the window, the command-line tool, Qt's DLLs and plug-ins into "Program Files\TQ4710K", a
; Start-menu entry, and an uninstaller that removes exactly the installed files: comm.set and
; the other settings (beside the program where that folder takes files, else in
; %APPDATA%\tq4710k) stay, and so does the folder that holds them.
; Defined by the caller: VERSION, OUTFILE, FILES and UNFILES (the lists of files), SIZE_KB,
; LICENSE. Silent: tq4710k-VERSION-setup.exe /S [/D=FOLDER], uninstall.exe /S.
Target amd64-unicode
SetCompressor /SOLID lzma
ManifestDPIAware true

!include "MUI2.nsh"
!include "x64.nsh"

Name "TQ4710K ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\TQ4710K"
InstallDirRegKey HKLM "Software\TQ4710K" "InstallDir"
RequestExecutionLevel admin
BrandingText "TQ4710K ${VERSION}"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\TQ4710K"

!insertmacro MUI_PAGE_LICENSE "${LICENSE}"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "SimpChinese"
!insertmacro MUI_LANGUAGE "English"

Function .onInit
  ${IfNot} ${RunningX64}
    MessageBox MB_ICONSTOP "TQ4710K 需要 64 位 Windows 10 或更高版本。 TQ4710K needs 64-bit Windows 10 or later." /SD IDOK
    Abort
  ${EndIf}
  SetRegView 64
FunctionEnd

Function un.onInit
  SetRegView 64
FunctionEnd

Section "TQ4710K"
  SetOutPath "$INSTDIR"
  !include "${FILES}"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  WriteRegStr HKLM "Software\TQ4710K" "InstallDir" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "TQ4710K ${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "TQ4710K"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\tq4710k.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" ${SIZE_KB}
  SetShellVarContext all
  CreateDirectory "$SMPROGRAMS\TQ4710K"
  CreateShortcut "$SMPROGRAMS\TQ4710K\TQ4710K.lnk" "$INSTDIR\tq4710k.exe"
  CreateShortcut "$SMPROGRAMS\TQ4710K\卸载 TQ4710K.lnk" "$INSTDIR\uninstall.exe"
SectionEnd

Section "Uninstall"
  !include "${UNFILES}"
  Delete "$INSTDIR\uninstall.exe"
  ; Only when empty: the settings stay where they are.
  RMDir "$INSTDIR"
  SetShellVarContext all
  Delete "$SMPROGRAMS\TQ4710K\TQ4710K.lnk"
  Delete "$SMPROGRAMS\TQ4710K\卸载 TQ4710K.lnk"
  RMDir "$SMPROGRAMS\TQ4710K"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  DeleteRegKey HKLM "Software\TQ4710K"
SectionEnd
