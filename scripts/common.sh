# shellcheck shell=bash
# Shared by the scripts: installs what is missing on Debian/Ubuntu, configures and builds.
set -euo pipefail

# shellcheck disable=SC2034 # used by the scripts that source this file
BUILD_PACKAGES=(cmake ninja-build g++ pkg-config qt6-base-dev qt6-base-dev-tools
    nlohmann-json3-dev libxcb1-dev libxcb-keysyms1-dev libxcb-xkb-dev libxcb-xfixes0-dev libgl-dev
    qt6-translations-l10n)
# shellcheck disable=SC2034
TEST_PACKAGES=(xvfb xdotool x11-utils x11-xserver-utils x11-xkb-utils trayer xcompmgr openbox
    imagemagick dbus at-spi2-core mutter xwayland valgrind clang-14 clang-format-14 shellcheck
    python3-dbus python3-gi syncthing
    kwin-wayland xdg-desktop-portal xdg-desktop-portal-kde libkf5globalaccel-bin qtwayland5
    plasma-wayland-protocols libwayland-dev)

install_packages() {
    local missing=()
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# configure_and_build PRESET [cmake options...]: a configure and build preset of
# CMakePresets.json, which names the build folder.
configure_and_build() {
    local preset="$1"
    shift
    cmake --preset "$preset" "$@" >/dev/null
    cmake --build --preset "$preset" -j"$(nproc)"
}

# The path wine shows a Windows program for a Linux path (on its drive Z:).
windows_path() {
    echo "Z:${1//\//\\}"
}
