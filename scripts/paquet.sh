#!/usr/bin/env bash
# Builds the Debian package, validates it (desktop entry, AppStream data, lintian) and tries
# it on this machine: installs it with apt-get, runs the end-to-end smoke set (label `paquet`:
# start and stop, a note typed and saved, the tray, the commands and the menu entry's actions)
# against the installed /usr/bin/memoli, then removes it and checks that no file of the
# package is left. The whole end-to-end suite runs against the build's own program already.
# A memoli package installed before is put back afterwards, as it was (repacked with
# dpkg-repack first). Needs root or sudo; leaves the package in build-paquet/.
cd "$(dirname "$0")/.."
source scripts/common.sh
install_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}" dpkg-dev dpkg-repack \
    desktop-file-utils appstream lintian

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
installe=0
avant=""
nettoyer() {
    # A failed run leaves the machine as it found it.
    if [ "$installe" -eq 1 ]; then
        DEBIAN_FRONTEND=noninteractive $sudo apt-get remove -y -qq memoli >/dev/null || true
    fi
    if [ -n "$avant" ]; then
        DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --allow-downgrades \
            "$avant" >/dev/null && echo "Installed again: $(basename "$avant")"
    fi
    rm -rf "$tmp"
}
trap nettoyer EXIT

echec() {
    echo "FAIL: $*" >&2
    exit 1
}

if dpkg-query -W -f='${Status}' memoli 2>/dev/null | grep -q "ok installed"; then
    mkdir "$tmp/avant"
    (cd "$tmp/avant" && $sudo dpkg-repack memoli >/dev/null)
    avant=$(ls "$tmp"/avant/memoli_*.deb)
    echo "A memoli package is installed: kept as $(basename "$avant") to put back afterwards"
fi
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "$deb" >/dev/null
installe=1
dpkg -L memoli >"$tmp/fichiers"
[ -x /usr/bin/memoli ] || echec "/usr/bin/memoli is not installed"

# The installed program goes through the end-to-end tests' own driver, which starts its X
# server, its tray and its windows.
configure_and_build dev
MEMOLI_PROGRAMME=/usr/bin/memoli ctest --preset dev -L paquet ||
    echec "the end-to-end smoke set failed against /usr/bin/memoli"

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
