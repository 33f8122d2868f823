; Memoli's Windows installer: per user, no administrator, French pages, silent with /S.
; Built by scripts/windows.sh, which passes:
;   VERSION   the program's version
;   FICHIERS  a generated file of macros about exactly the files of the portable ZIP
;             (memoli.exe, its DLLs, plugins and translations): FICHIERS_INSTALLER and
;             FICHIERS_SUPPRIMER copy and remove them, FICHIERS_LISTER writes their names and
;             FICHIERS_CONNUS tells a name among them
;   ICONE     memoli.ico
;   SORTIE    the setup executable to write
; An upgrade asks a running Memoli to quit (it saves its notes first), removes the files the
; previous version installed and this one does not carry, replaces the others and starts it
; again. The notes and the settings live in the user's data folder, which only the
; uninstaller may remove, and only when the user says so.

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true

!include MUI2.nsh
!include FileFunc.nsh
!include LogicLib.nsh
!include Sections.nsh
!include StrFunc.nsh
!include TextFunc.nsh
!include ${FICHIERS}

${StrStr}

!define CLE_DESINSTALLATION "Software\Microsoft\Windows\CurrentVersion\Uninstall\Memoli"
; The value the settings dialog's "Démarrer avec Windows" writes.
!define CLE_RUN "Software\Microsoft\Windows\CurrentVersion\Run"
!define VALEUR_RUN "MemoliDesk"
!define EDITEUR "Memoli developers"
; The names of the files an install put in its folder, one a line, for the next upgrade.
!define LISTE "fichiers-installes.txt"

Name "Memoli"
OutFile "${SORTIE}"
InstallDir "$LOCALAPPDATA\Programs\Memoli"
InstallDirRegKey HKCU "${CLE_DESINSTALLATION}" "InstallLocation"
BrandingText "Memoli ${VERSION}"
VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1036 "ProductName" "Memoli"
VIAddVersionKey /LANG=1036 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1036 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1036 "CompanyName" "${EDITEUR}"
VIAddVersionKey /LANG=1036 "FileDescription" "Installation de Memoli"
VIAddVersionKey /LANG=1036 "LegalCopyright" "${EDITEUR}"

!define MUI_ICON "${ICONE}"
!define MUI_UNICON "${ICONE}"
!define MUI_ABORTWARNING
!define MUI_WELCOMEPAGE_TEXT "Memoli va être installé pour vous seul, sans droits \
    d'administrateur.$\r$\n$\r$\nSi Memoli est ouvert, il sera fermé puis relancé : vos notes \
    sont enregistrées avant et restent où elles sont.$\r$\n$\r$\nCliquez sur Suivant pour \
    continuer."
!define MUI_COMPONENTSPAGE_NODESC
!define MUI_FINISHPAGE_RUN "$INSTDIR\memoli.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Lancer Memoli"

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "French"

Var relancer

; Asks the Memoli of this user to quit and waits until its executable can be replaced; sets
; $relancer to 1 when one was running. Gives up, after saying why, when it does not end.
!macro FERMER_MEMOLI un
Function ${un}FermerMemoli
    StrCpy $relancer 0
    IfFileExists "$INSTDIR\memoli.exe" 0 fini
    ; 0: a running Memoli saved its notes and is ending; 1: none was running.
    ExecWait '"$INSTDIR\memoli.exe" --quitter' $0
    ${If} $0 == 0
        StrCpy $relancer 1
    ${EndIf}
    ; A running executable cannot be opened for writing.
    StrCpy $1 0
    ${Do}
        ClearErrors
        FileOpen $2 "$INSTDIR\memoli.exe" a
        ${IfNot} ${Errors}
            FileClose $2
            Goto fini
        ${EndIf}
        IntOp $1 $1 + 1
        ${If} $1 > 300
            MessageBox MB_OK|MB_ICONSTOP "Memoli est encore ouvert et ne se ferme pas. \
                Quittez-le depuis son icône, puis relancez l'opération." /SD IDOK
            Abort
        ${EndIf}
        Sleep 100
    ${Loop}
fini:
FunctionEnd
!macroend
!insertmacro FERMER_MEMOLI ""
!insertmacro FERMER_MEMOLI "un."

; Removes what the previous install listed and this version does not carry, so that an old
; DLL is never loaded in place of a new one's. Only names from that list, and only inside the
; folder: the notes live elsewhere, and a name that would lead out of it is skipped.
Function RetirerAnciensFichiers
    ClearErrors
    FileOpen $3 "$INSTDIR\${LISTE}" r
    IfErrors fini
    ${Do}
        ClearErrors
        FileRead $3 $0
        ${If} ${Errors}
            ${ExitDo}
        ${EndIf}
        ${TrimNewLines} "$0" $0
        StrCpy $1 $0 1
        ${StrStr} $2 $0 ".."
        ${StrStr} $4 $0 ":"
        ${If} $0 == ""
        ${OrIf} $1 == "\"
        ${OrIf} $1 == "/"
        ${OrIf} $2 != ""
        ${OrIf} $4 != ""
            ${Continue}
        ${EndIf}
        !insertmacro FICHIERS_CONNUS $0 garder
        Delete "$INSTDIR\$0"
        ${GetParent} "$INSTDIR\$0" $1
        RMDir $1
    garder:
    ${Loop}
    FileClose $3
fini:
FunctionEnd

Section "Memoli" SectionMemoli
    SectionIn RO
    Call FermerMemoli
    Call RetirerAnciensFichiers
    !insertmacro FICHIERS_INSTALLER
    SetOutPath "$INSTDIR"
    FileOpen $3 "$INSTDIR\${LISTE}" w
    !insertmacro FICHIERS_LISTER $3
    FileClose $3
    WriteUninstaller "$INSTDIR\uninstall.exe"
    CreateShortCut "$SMPROGRAMS\Memoli.lnk" "$INSTDIR\memoli.exe" "" "$INSTDIR\memoli.exe" 0 \
        "" "" "Notes autocollantes pour le bureau"

    WriteRegStr HKCU "${CLE_DESINSTALLATION}" "DisplayName" "Memoli"
    WriteRegStr HKCU "${CLE_DESINSTALLATION}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKCU "${CLE_DESINSTALLATION}" "Publisher" "${EDITEUR}"
    WriteRegStr HKCU "${CLE_DESINSTALLATION}" "DisplayIcon" "$INSTDIR\memoli.exe,0"
    WriteRegStr HKCU "${CLE_DESINSTALLATION}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKCU "${CLE_DESINSTALLATION}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKCU "${CLE_DESINSTALLATION}" "QuietUninstallString" \
        '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKCU "${CLE_DESINSTALLATION}" "NoModify" 1
    WriteRegDWORD HKCU "${CLE_DESINSTALLATION}" "NoRepair" 1
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    IntFmt $0 "0x%08X" $0
    WriteRegDWORD HKCU "${CLE_DESINSTALLATION}" "EstimatedSize" $0
SectionEnd

Section "Lancer Memoli au démarrage de Windows" SectionDemarrage
    WriteRegStr HKCU "${CLE_RUN}" "${VALEUR_RUN}" '"$INSTDIR\memoli.exe"'
SectionEnd

; Last: an unticked start with Windows removes the value an earlier install wrote, and a
; Memoli that was running before an upgrade runs again after it.
Section "-Fin"
    ${IfNot} ${SectionIsSelected} ${SectionDemarrage}
        DeleteRegValue HKCU "${CLE_RUN}" "${VALEUR_RUN}"
    ${EndIf}
    ${If} $relancer == 1
        Exec '"$INSTDIR\memoli.exe"'
    ${EndIf}
SectionEnd

Function .onInit
    ; An upgrade keeps the choice made since: no start with Windows if it was turned off.
    ReadRegStr $0 HKCU "${CLE_DESINSTALLATION}" "InstallLocation"
    ReadRegStr $1 HKCU "${CLE_RUN}" "${VALEUR_RUN}"
    ${If} $0 != ""
    ${AndIf} $1 == ""
        !insertmacro UnselectSection ${SectionDemarrage}
    ${EndIf}
FunctionEnd

Section "Uninstall"
    Call un.FermerMemoli
    !insertmacro FICHIERS_SUPPRIMER
    Delete "$INSTDIR\${LISTE}"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    Delete "$SMPROGRAMS\Memoli.lnk"
    DeleteRegKey HKCU "${CLE_DESINSTALLATION}"
    DeleteRegValue HKCU "${CLE_RUN}" "${VALEUR_RUN}"
    ; The notes stay unless the user asks otherwise; a silent uninstall keeps them.
    MessageBox MB_YESNO|MB_ICONQUESTION|MB_DEFBUTTON2 \
        "Supprimer aussi vos notes et vos réglages ?$\r$\n$\r$\nSans cela, ils restent dans \
        $APPDATA\MemoliDesk et une prochaine installation les retrouve." /SD IDNO IDNO garder
    RMDir /r "$APPDATA\MemoliDesk"
    DeleteRegKey HKCU "Software\MemoliDesk"
garder:
SectionEnd
