#!/usr/bin/env bash
# Drives the real memoli.exe under wine on a private X server with a tray: the seeded notes
# are shown, a second launch wakes the first, each clean stop (WM_CLOSE as taskkill sends
# it, the end of the session, the tray's "Quitter") writes notes.json with CR LF line ends,
# an unreadable file is set aside and recorded in journal.log, the global shortcuts act and
# a taken one is reported, the settings dialog writes and deletes the Run value; prints the
# start time at 1 and 100 notes.
# APPDATA is the wine prefix's own, so WINEPREFIX must be a private copy made for this run.
# Usage: scripts/windows-e2e.sh FOLDER HOLDER
#   FOLDER: the unpacked ZIP (memoli.exe and its DLLs); HOLDER: tenir_raccourci.exe, which
#   takes hot keys first as another program would.
source "$(dirname "$0")/common.sh"

exe="$1/memoli.exe"
holder="$2"
: "${WINEPREFIX:?a private wine prefix}"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# The program must find its DLLs and plugins in its own folder only.
unset WINEPATH WINEQT_QPA_PLATFORM

work=$(mktemp -d)
helpers=()
finish() {
    wineserver -k 2>/dev/null || true
    for ((i = ${#helpers[@]} - 1; i >= 0; i--)); do
        kill "${helpers[i]}" 2>/dev/null || true
    done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap finish EXIT

fail() {
    echo "FAIL: $*" >&2
    [ -s "$work/memoli.log" ] && sed 's/^/  memoli: /' "$work/memoli.log" >&2
    exit 1
}

# until_true DEADLINE_S COMMAND...: retries the command until it succeeds or time is up.
until_true() {
    local deadline=$((SECONDS + $1))
    shift
    until "$@"; do
        [ $SECONDS -lt $deadline ] || return 1
        sleep 0.2
    done
}

# A display number of its own, never :0 nor a fixed one: several runs may share the machine.
for _ in $(seq 20); do
    display=$(shuf -i 100-30000 -n 1)
    : >"$work/display"
    Xvfb ":$display" -displayfd 3 -screen 0 1280x800x24 -noreset -nolisten tcp \
        3>"$work/display" 2>/dev/null &
    xvfb=$!
    until_true 30 bash -c "grep -q . '$work/display' || ! kill -0 $xvfb 2>/dev/null" || true
    grep -q . "$work/display" && break
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
done
grep -q . "$work/display" || fail "Xvfb did not start"
helpers+=("$xvfb")
export DISPLAY=":$display"
trayer --edge bottom --align right --widthtype request --height 24 >/dev/null 2>&1 &
helpers+=($!)

# Wine itself starts once, outside the timings. A wine server left from an earlier run in
# this prefix would keep its desktop and tray on that run's display (or on none): end it.
wineserver -k 2>/dev/null || true
wineserver -w
wine cmd /c exit >/dev/null 2>&1
data=$(winepath -u "$(wine cmd /c echo %APPDATA% 2>/dev/null | tr -d '\r')")/MemoliDesk
state="$data/notes.json"

# The program's mapped windows, "ID TITLE" a line. Notes are titled "Memoli"; Qt titles the
# menu after the executable, "memoli", which xdotool's case-blind search would not tell apart.
program_windows() {
    local w
    for w in $(xdotool search --onlyvisible --classname '^memoli\.exe$' 2>/dev/null); do
        echo "$w $(xdotool getwindowname "$w" 2>/dev/null)"
    done
}
visible_notes() {
    program_windows | grep -c ' Memoli$' || true
}
notes_shown() {
    [ "$(visible_notes)" -eq "$1" ]
}
# Every line end of the file is CR LF (the state file has none after its last line).
crlf_only() {
    local lf
    lf=$(tr -cd '\n' <"$1" | wc -c)
    [ "$lf" -gt 0 ] && [ "$(grep -c $'\r$' "$1")" -eq "$lf" ]
}

# seed COUNT: a state file of COUNT notes with LF line ends, spread over a zone that leaves
# the tray at the bottom of the screen uncovered.
seed() {
    local i notes=()
    for ((i = 0; i < $1; i++)); do
        # shellcheck disable=SC2017 # rows of ten: the division must come first
        notes+=("{\"id\": \"n$i\", \"texte\": \"note $i\", \"x\": $((20 + i % 10 * 120)), \"y\": $((20 + i / 10 * 55)), \"largeur\": 200, \"hauteur\": 150}")
    done
    rm -rf "$data"
    mkdir -p "$data"
    local IFS=,
    printf '{\n "version": 1,\n "reglages": {"zone": [0, 0, 1280, 740]},\n "notes": [%s],\n "corbeille": []\n}' \
        "${notes[*]}" >"$state"
}

# start COUNT: launches memoli.exe ($memoli is its process) and waits until its COUNT notes
# are mapped; $elapsed_ms is the time this took.
start() {
    local begin
    begin=$(date +%s%N)
    wine "$exe" >>"$work/memoli.log" 2>&1 &
    memoli=$!
    until_true 120 notes_shown "$1" || fail "$1 notes not shown (got $(visible_notes))"
    elapsed_ms=$((($(date +%s%N) - begin) / 1000000))
}

# Waits for memoli.exe to end by itself, with exit status 0.
ended() {
    until_true 60 bash -c "! kill -0 $memoli 2>/dev/null" || fail "memoli.exe did not stop"
    wait "$memoli" || fail "memoli.exe stopped with status $?"
}

# Wine's explorer embeds the icon in the tray; its notices are windows of the same class.
tray_icon() {
    local w
    for w in $(xdotool search --onlyvisible --classname '^explorer\.exe$' 2>/dev/null); do
        eval "$(xdotool getwindowgeometry --shell "$w")"
        if [ "$WIDTH" -le 48 ] && [ "$HEIGHT" -le 48 ]; then
            icon=$w
            return 0
        fi
    done
    return 1
}
# The tray menu is the one window of the program that is not a note.
tray_menu() {
    menu=$(program_windows | grep -v ' Memoli$' | head -1 | cut -d' ' -f1)
    [ -n "$menu" ]
}

menu_closed() {
    ! tray_menu
}

# click_icon_until BUTTON CONDITION...: clicks the tray icon until the condition holds.
# Wine's tray may drop a click that comes before the icon is fully set up.
click_icon_until() {
    local button=$1 _
    shift
    for _ in 1 2 3 4 5 6; do
        until_true 30 tray_icon || fail "no tray icon"
        xdotool mousemove --window "$icon" 8 8 click "$button"
        until_true 10 "$@" && return 0
    done
    return 1
}

open_tray_menu() {
    click_icon_until 3 tray_menu || fail "the tray menu did not open"
}

# The tray's "Quitter", the last entry of the menu.
quit_from_tray() {
    open_tray_menu
    eval "$(xdotool getwindowgeometry --shell "$menu")"
    xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT - 12)) click 1
    ended
}

echo "== seeded notes shown, journal opened"
seed 2
cp "$state" "$work/seeded.json"
start 2
[ -f "$data/journal.log" ] || fail "no journal.log"
[ ! -e "$state.bak" ] || fail "the state was written before anything changed"

echo "== a second launch wakes the first and exits"
click_icon_until 1 notes_shown 0 || fail "a click on the tray icon did not hide the notes"
timeout 120 wine "$exe" >>"$work/memoli.log" 2>&1 || fail "the second launch did not exit with 0"
until_true 60 notes_shown 2 || fail "the second launch did not wake the first"
kill -0 "$memoli" 2>/dev/null || fail "the first instance ended"

echo "== WM_CLOSE (taskkill) stops it cleanly: the state is written with CR LF"
wine taskkill /im memoli.exe >/dev/null 2>&1
ended
cmp -s "$state.bak" "$work/seeded.json" || fail "the previous state is not kept as notes.json.bak"
grep -q '"id": "n1"' "$state" || fail "notes.json lost a note"
crlf_only "$state" || fail "notes.json has bare LF line ends"

echo "== an unreadable file is set aside and recorded; the end of the session writes the state,"
echo "   even with no note window open"
printf 'pas du JSON' >"$state"
rm "$state.bak"
start 0
until_true 60 tray_icon || fail "no tray icon"
aside=("$data"/notes.json.corrompu-*)
if [ ! -f "${aside[0]}" ] || [ "$(cat "${aside[0]}")" != "pas du JSON" ]; then
    fail "the unreadable file was not set aside"
fi
grep -q "ERROR memoli.depot: fichier principal illisible" "$data/journal.log" \
    || fail "journal.log has no record of it"
crlf_only "$data/journal.log" || fail "journal.log has bare LF line ends"
[ ! -e "$state" ] || fail "the state was written before anything changed"
# A menu that opens and closes shows the program past its start, in its event loop.
open_tray_menu
xdotool key Escape
until_true 30 menu_closed || fail "the tray menu did not close"
wineboot --end-session
ended
grep -q '"notes": \[\]' "$state" || fail "the end of the session did not write the state"
# The stop routine runs twice there (session end request, then quit): two equal writes.
cmp -s "$state" "$state.bak" || fail "the end of the session did not write the state twice"

# Wine delivers hot keys only while one of the program's windows has the X keyboard focus
# (it grabs no key on the root window), so each press goes to a note first.
press_in_note() {
    local note
    note=$(program_windows | grep ' Memoli$' | head -1 | cut -d' ' -f1)
    [ -n "$note" ] || fail "no note to send $1 to"
    xdotool windowfocus "$note"
    eval "$(xdotool getwindowgeometry --shell "$note")"
    xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) click 1
    xdotool key "$1"
}
# A notice is a window of wine's explorer larger than the tray icon.
notice_shown() {
    local w
    for w in $(xdotool search --onlyvisible --classname '^explorer\.exe$' 2>/dev/null); do
        eval "$(xdotool getwindowgeometry --shell "$w")"
        [ "$WIDTH" -gt 100 ] && [ "$HEIGHT" -gt 30 ] && return 0
    done
    return 1
}

echo "== the global shortcuts: Ctrl+Alt+Shift+N creates a note, Ctrl+Alt+N hides them"
seed 1
start 1
press_in_note ctrl+alt+shift+n
until_true 60 notes_shown 2 || fail "Ctrl+Alt+Shift+N did not create a note"
press_in_note ctrl+alt+n
until_true 60 notes_shown 0 || fail "Ctrl+Alt+N did not hide the notes"
quit_from_tray

echo "== a combination another program holds is refused with a notice; the other one works"
wine "$holder" ctrl+alt+shift+n >"$work/holder.out" 2>&1 &
until_true 60 grep -qE '^(pris|refusé)' "$work/holder.out" || fail "the other program did not start"
grep -q '^pris' "$work/holder.out" \
    || fail "the other program could not take Ctrl+Alt+Shift+N: $(cat "$work/holder.out")"
seed 1
start 1
until_true 60 notice_shown || fail "no notice of the refused shortcut"
press_in_note ctrl+alt+n
until_true 60 notes_shown 0 || fail "Ctrl+Alt+N did not hide the notes"
quit_from_tray
wine taskkill /f /im "$(basename "$holder")" >/dev/null 2>&1

run_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'
# The Run value as `reg query` prints it, or nothing.
run_value() {
    wine reg query "$run_key" /v MemoliDesk 2>/dev/null | tr -d '\r' \
        | sed -n 's/^ *MemoliDesk *REG_SZ *//p'
}
settings_window() {
    dialog=$(program_windows | grep ' Réglages des memoli$' | head -1 | cut -d' ' -f1)
    [ -n "$dialog" ]
}
settings_closed() {
    ! settings_window
}
# Opens "Réglages…" (the entry above "Quitter") with the keyboard, then accepts the dialog,
# first switching "Démarrer avec Windows" when asked to.
accept_settings() {
    open_tray_menu
    xdotool key Up Up Return
    until_true 60 settings_window || fail "the settings dialog did not open"
    xdotool windowfocus "$dialog"
    if [ "$1" = switch ]; then
        # The check box is the fourth row of the form.
        eval "$(xdotool getwindowgeometry --shell "$dialog")"
        xdotool mousemove $((X + 130)) $((Y + 99)) click 1
    fi
    xdotool key Return
    until_true 60 settings_closed || fail "the settings dialog did not close"
}

echo "== the settings dialog writes the Run value (key missing, rewrite) and deletes it"
expected="\"$(windows_path "$(cd "$(dirname "$exe")" && pwd)")\\memoli.exe\""
seed 1
start 1
wine reg delete "$run_key" /f >/dev/null 2>&1 || true
accept_settings switch
until_true 30 test -n "$(run_value)" || fail "no Run value written"
[ "$(run_value)" = "$expected" ] || fail "Run value $(run_value), not $expected"
until_true 30 grep -q '"demarrage_auto": true' "$state" || fail "the switch was not saved at once"
wine reg add "$run_key" /v MemoliDesk /d autre /f >/dev/null 2>&1
accept_settings keep
until_true 30 test "$(run_value)" = "$expected" || fail "the Run value was not rewritten"
accept_settings switch
until_true 30 test -z "$(run_value)" || fail "the Run value was not deleted"
until_true 30 grep -q '"demarrage_auto": false' "$state" || fail "the switch was not saved at once"
# The settings are saved after the value is handled: a new main file means it is done.
rm "$state"
accept_settings keep
until_true 30 test -f "$state" || fail "the settings were not saved"
! grep -q "écriture impossible" "$data/journal.log" || fail "deleting a missing value failed"
quit_from_tray

echo "== the tray's Quitter; start times"
for n in 1 100; do
    seed $n
    start $n
    echo "start time at $n notes: $elapsed_ms ms"
    quit_from_tray
    [ -e "$state.bak" ] || fail "Quitter did not write the state"
done
echo "memoli.exe under wine: all checks passed"
