#!/usr/bin/env bash
# Builds the Debian package, validates it (desktop entry, AppStream data, lintian) and tries
# it on this machine: installs it with apt-get, runs the installed /usr/bin/memoli on a
# private X server (the tray icon appears, the settings write an autostart entry naming
# /usr/bin/memoli, SIGTERM saves notes.json), then removes it and checks that no file of the
# package is left. Needs root or sudo; leaves the package in build-paquet/.
cd "$(dirname "$0")/.."
source scripts/common.sh
install_packages $BUILD_PACKAGES dpkg-dev desktop-file-utils appstream lintian xvfb xdotool trayer

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

configure_and_build paquet
(cd build-paquet && cpack >/dev/null)
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' build-paquet/CPackConfig.cmake)
deb="$PWD/build-paquet/memoli_${version}_$(dpkg --print-architecture).deb"
echo "Package: $deb"
desktop-file-validate paquet/memoli.desktop
appstreamcli validate --no-net --pedantic build-paquet/paquet/*.metainfo.xml >/dev/null
# Root runs draw a remark from lintian that has nothing to do with the package.
lintian --fail-on error "$deb" 2>/dev/null

tmp=$(mktemp -d)
pids=()
installe=0
nettoyer() {
    local pid
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    # A failed run leaves the machine as it found it.
    if [ "$installe" -eq 1 ]; then
        DEBIAN_FRONTEND=noninteractive $sudo apt-get remove -y -qq memoli >/dev/null || true
    fi
    rm -rf "$tmp"
}
trap nettoyer EXIT

echec() {
    echo "FAIL: $*" >&2
    exit 1
}

# attendre SECONDS COMMAND...: polls until the command succeeds.
attendre() {
    local fin=$((SECONDS + $1))
    shift
    until "$@"; do
        [ "$SECONDS" -lt "$fin" ] || return 1
        sleep 0.2
    done
}

DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "$deb" >/dev/null
installe=1
dpkg -L memoli >"$tmp/fichiers"
[ -x /usr/bin/memoli ] || echec "/usr/bin/memoli is not installed"

# A private X server on a free display, with a tray, and private folders for the program.
mkdir -m 700 "$tmp/runtime"
mkdir "$tmp/home" "$tmp/data" "$tmp/config"
Xvfb -displayfd 3 -screen 0 1280x800x24 -noreset 3>"$tmp/display" 2>"$tmp/xvfb.log" &
pids+=($!)
attendre 60 test -s "$tmp/display" || echec "Xvfb did not start"
export DISPLAY=":$(cat "$tmp/display")"
trayer --edge bottom --align right --widthtype request --height 24 >/dev/null 2>&1 &
pids+=($!)

env -u QT_QPA_PLATFORM -u WAYLAND_DISPLAY HOME="$tmp/home" APPDATA="$tmp/data" \
    XDG_RUNTIME_DIR="$tmp/runtime" XDG_CONFIG_HOME="$tmp/config" \
    /usr/bin/memoli >"$tmp/memoli.log" 2>&1 &
memoli=$!
pids+=($memoli)

# The tray icon: the program's small window inside the tray, once the tray has stopped
# moving it.
icone=""
position=""
stable=0
icone_placee() {
    local w g
    for w in $(xdotool search --onlyvisible --classname '^memoli$' 2>/dev/null); do
        g=$(xdotool getwindowgeometry --shell "$w")
        eval "$g"
        if [ "$WIDTH" -le 64 ] && [ "$HEIGHT" -le 64 ] && [ "$Y" -gt 0 ]; then
            if [ "$w" = "$icone" ] && [ "$g" = "$position" ]; then
                stable=$((stable + 1))
            else
                icone=$w position=$g stable=0
            fi
            [ "$stable" -ge 5 ]
            return
        fi
    done
    return 1
}
attendre 60 icone_placee || echec "no tray icon"
echo "Tray icon: window $icone"

# The settings from the tray menu: the check box is just before OK, which has the focus.
fenetres() { xdotool search --onlyvisible --classname '^memoli$' 2>/dev/null | wc -l; }
avant=$(fenetres)
menu_ouvert() { [ "$(fenetres)" -gt "$avant" ]; }
eval "$position"
xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) click 3
# The keys must reach the menu, not whatever had the focus before it opened.
attendre 30 menu_ouvert || echec "no tray menu"
sleep 0.2
for touche in Up Up Return; do
    xdotool key "$touche"
    sleep 0.1
done
dialogue_ouvert() { xdotool search --onlyvisible --name '^Réglages des memoli$' >/dev/null; }
attendre 30 dialogue_ouvert || echec "no settings dialog"
dialogue=$(xdotool search --onlyvisible --name '^Réglages des memoli$' | head -1)
xdotool windowfocus --sync "$dialogue"
for touche in shift+Tab space Return; do
    xdotool key --clearmodifiers "$touche"
done
entree="$tmp/config/autostart/MemoliDesk.desktop"
attendre 30 test -f "$entree" || echec "no autostart entry"
grep -qx 'Exec="/usr/bin/memoli"' "$entree" ||
    echec "the autostart entry does not run /usr/bin/memoli"
echo "Autostart entry: $(grep '^Exec=' "$entree")"

kill -TERM "$memoli"
attendre 60 bash -c "! kill -0 $memoli 2>/dev/null" || echec "memoli did not end on SIGTERM"
wait "$memoli" || echec "memoli ended with status $?"
grep -q '"demarrage_auto": true' "$tmp/data/MemoliDesk/notes.json" ||
    echec "notes.json missing or without the setting"

DEBIAN_FRONTEND=noninteractive $sudo apt-get remove -y -qq memoli >/dev/null
installe=0
# Every file of the package is gone; a folder may stay only when something else keeps it.
while IFS= read -r chemin; do
    if [ -d "$chemin" ]; then
        if [ -z "$(ls -A "$chemin")" ] && ! dpkg -S "$chemin" >/dev/null 2>&1; then
            echec "folder left behind: $chemin"
        fi
    elif [ -e "$chemin" ] || [ -L "$chemin" ]; then
        echec "file left behind: $chemin"
    fi
done <"$tmp/fichiers"
echo "Package built, installed, run and removed: OK"
