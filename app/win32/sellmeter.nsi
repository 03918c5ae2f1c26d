; The Sellmeter installer: the program and its companions in one folder, a Start-menu entry,
; and an uninstaller registered with Windows. makensis gets VERSION, STAGE (the folder holding
; the files) and OUTFILE.
Unicode true
Name "Sellmeter ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES\Sellmeter"
RequestExecutionLevel admin
SetCompressor /SOLID lzma

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Sellmeter"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section "Sellmeter"
  SetShellVarContext all
  SetOutPath "$INSTDIR"
  File "${STAGE}\sellmeter.exe"
  File "${STAGE}\sellmeter-query.exe"
  File "${STAGE}\sellmeter-screenshot.exe"
  File "${STAGE}\README.txt"
  WriteUninstaller "$INSTDIR\Uninstall.exe"
  CreateDirectory "$SMPROGRAMS\Sellmeter"
  CreateShortCut "$SMPROGRAMS\Sellmeter\Sellmeter.lnk" "$INSTDIR\sellmeter.exe"
  CreateShortCut "$SMPROGRAMS\Sellmeter\Uninstall Sellmeter.lnk" "$INSTDIR\Uninstall.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Sellmeter"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\sellmeter.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  SetShellVarContext all
  Delete "$SMPROGRAMS\Sellmeter\Sellmeter.lnk"
  Delete "$SMPROGRAMS\Sellmeter\Uninstall Sellmeter.lnk"
  RMDir "$SMPROGRAMS\Sellmeter"
  Delete "$INSTDIR\sellmeter.exe"
  Delete "$INSTDIR\sellmeter-query.exe"
  Delete "$INSTDIR\sellmeter-screenshot.exe"
  Delete "$INSTDIR\README.txt"
  ; The uninstaller that started this copy of itself may not have ended yet: give its file
  ; and the folder a few seconds to become free.
  StrCpy $0 0
  retry:
  Delete "$INSTDIR\Uninstall.exe"
  RMDir "$INSTDIR"
  IfFileExists "$INSTDIR\*.*" 0 removed
  IntOp $0 $0 + 1
  IntCmp $0 50 removed
  Sleep 100
  Goto retry
  removed:
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
