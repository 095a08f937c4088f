; The Windows installer of Noxel Zenitor, made by scripts/build-windows.sh
; from the folder of files the portable zip holds:
;   makensis -DVERSION=1.0.0 -DSIZE_KB=N -DSTAGE=FOLDER -DFILE_LIST=LIST.nsh \
;            -DICON=noxel-zenitor.ico -DQT_WINDOW_CLASS=Qt642QWindowIcon \
;            -DOUTFILE=SETUP.exe noxel-zenitor.nsi
; QT_WINDOW_CLASS is the class Qt's windows platform gives the monitor's
; window ("Qt" and Qt's version without dots), by which setup finds it.
; LIST.nsh holds the Delete and RMDir lines for exactly the files of FOLDER,
; so the uninstaller removes those and nothing else.
; Per-machine, into Program Files; /S installs and uninstalls silently. A
; monitor still running is closed first, after asking unless silent, so no
; file of it is left behind or half replaced.
; A 64-bit installer for the 64-bit program: it also runs where Windows (or
; Wine) has no 32-bit part.
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!include "MUI2.nsh"
!include "x64.nsh"
!include "LogicLib.nsh"

!define PRODUCT "Noxel Zenitor"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
!define MENU_FOLDER "$SMPROGRAMS\${PRODUCT}"
!define MONITOR "noxel-zenitor.exe"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
InstallDirRegKey HKLM "Software\${PRODUCT}" "InstallDir"
VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "${PRODUCT} ${VERSION} setup"
VIAddVersionKey "LegalCopyright" "Noxel Zenitor"

!define MUI_ABORTWARNING
!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_WELCOMEPAGE_TITLE "${PRODUCT} ${VERSION}"
!define MUI_WELCOMEPAGE_TEXT "This installs ${PRODUCT} ${VERSION} for every user of this computer: the monitor for the Noxel sky-brightness meter and its plot tool.$\r$\n$\r$\nEach user's logs go to Documents\${PRODUCT}; setup never touches them.$\r$\n$\r$\n$_CLICK"
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_LICENSE "${STAGE}/LICENSE.txt"
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_TEXT "Start ${PRODUCT}"
!define MUI_FINISHPAGE_RUN_FUNCTION startAsTheUser
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; Asks every running monitor, of this or any user, to close, as its
; window's close button would: 0 when one was running, 128 when none is.
!macro ASK_MONITOR_TO_CLOSE
  nsExec::Exec '"$SYSDIR\taskkill.exe" /im ${MONITOR}'
!macroend

; Closes a running monitor, and ends it when it has not gone within ten
; seconds (a box of its own still open). Asks first when its window is
; there and setup is not silent; Cancel stops setup and leaves it running.
!macro CLOSE_RUNNING_MONITOR un
Function ${un}closeRunningMonitor
  ${IfNot} ${Silent}
    FindWindow $0 "${QT_WINDOW_CLASS}" "${PRODUCT}"
    ${If} $0 != 0
      MessageBox MB_OKCANCEL|MB_ICONEXCLAMATION "${PRODUCT} is running. OK closes it (every reading it took is in its log); Cancel leaves it running and stops." IDOK close
      Quit
    ${EndIf}
  ${EndIf}
close:
  StrCpy $1 0
wait:
  ${If} $1 = 40
    nsExec::Exec '"$SYSDIR\taskkill.exe" /f /im ${MONITOR}'
    Pop $0
  ${EndIf}
  !insertmacro ASK_MONITOR_TO_CLOSE
  Pop $0
  ${If} $0 == 0
  ${AndIf} $1 < 60
    Sleep 250
    IntOp $1 $1 + 1
    Goto wait
  ${EndIf}
FunctionEnd
!macroend
!insertmacro CLOSE_RUNNING_MONITOR ""
!insertmacro CLOSE_RUNNING_MONITOR "un."

; Setup runs as an administrator; Explorer, the shell of the user who
; started setup, starts the monitor as that user, so the logs go to that
; user's Documents and the program runs without elevation.
Function startAsTheUser
  Exec '"$WINDIR\explorer.exe" "$INSTDIR\noxel-zenitor-start.exe"'
FunctionEnd

Function .onInit
  ${IfNot} ${RunningX64}
    MessageBox MB_OK|MB_ICONSTOP "${PRODUCT} needs 64-bit Windows."
    Abort
  ${EndIf}
  SetRegView 64
  SetShellVarContext all
  Call closeRunningMonitor
FunctionEnd

Function un.onInit
  SetRegView 64
  SetShellVarContext all
  Call un.closeRunningMonitor
FunctionEnd

Section "${PRODUCT}" SectionProgram
  SectionIn RO
  SetOutPath "$INSTDIR"
  File /r "${STAGE}/*.*"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  ; The monitor starts in Documents\Noxel Zenitor, where its logs go.
  CreateDirectory "${MENU_FOLDER}"
  CreateShortcut "${MENU_FOLDER}\${PRODUCT}.lnk" "$INSTDIR\noxel-zenitor-start.exe" "" \
    "$INSTDIR\noxel-zenitor.exe" 0 SW_SHOWNORMAL "" "Watch the night sky's brightness with a Noxel meter"
  CreateShortcut "${MENU_FOLDER}\${PRODUCT} logs.lnk" "$INSTDIR\noxel-zenitor-start.exe" "--logs" \
    "$INSTDIR\noxel-zenitor.exe" 0 SW_SHOWNORMAL "" "The folder of your nights' logs, for the plot tool"
  CreateShortcut "${MENU_FOLDER}\${PRODUCT} README.lnk" "$INSTDIR\README.html" "" "" 0 SW_SHOWNORMAL "" \
    "How to use ${PRODUCT}"
  CreateShortcut "${MENU_FOLDER}\Uninstall ${PRODUCT}.lnk" "$INSTDIR\uninstall.exe"
  WriteRegStr HKLM "Software\${PRODUCT}" "InstallDir" "$INSTDIR"
  ; Apps & features
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\noxel-zenitor.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" ${SIZE_KB}
SectionEnd

Section /o "Desktop shortcut" SectionDesktop
  CreateShortcut "$DESKTOP\${PRODUCT}.lnk" "$INSTDIR\noxel-zenitor-start.exe" "" \
    "$INSTDIR\noxel-zenitor.exe" 0 SW_SHOWNORMAL "" "Watch the night sky's brightness with a Noxel meter"
SectionEnd

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SectionProgram} "The monitor, the plot tool and the Start menu's entries."
  !insertmacro MUI_DESCRIPTION_TEXT ${SectionDesktop} "A shortcut to the monitor on every user's desktop."
!insertmacro MUI_FUNCTION_DESCRIPTION_END

; The logs stay: they are in each observer's Documents folder, never here.
Section "Uninstall"
  Delete "${MENU_FOLDER}\${PRODUCT}.lnk"
  Delete "${MENU_FOLDER}\${PRODUCT} logs.lnk"
  Delete "${MENU_FOLDER}\${PRODUCT} README.lnk"
  Delete "${MENU_FOLDER}\Uninstall ${PRODUCT}.lnk"
  RMDir "${MENU_FOLDER}"
  Delete "$DESKTOP\${PRODUCT}.lnk"
  ; The one shortcut of earlier versions.
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  !include "${FILE_LIST}"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  DeleteRegKey HKLM "Software\${PRODUCT}"
SectionEnd
