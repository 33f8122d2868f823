#!/usr/bin/env bash
# The Windows build, made and tested on Linux: builds Qt for Windows from Debian's own source
# once (cached outside the checkout), cross-compiles memoli.exe and its tests, runs the tests
# under wine, packs the portable ZIP and the installer (with its winget manifests), drives
# the real program from both under wine with the end-to-end tests' fixture
# (tests/TestWindowsE2e.cpp).
#
# `scripts/windows.sh bench [options]` builds and runs, in place of the tests, what memoli.exe
# costs against bare Qt windows built for Windows (bench/bench_windows.cpp: figures, never a
# verdict), with the options that benchmark takes.
cd "$(dirname "$0")/.."
source scripts/common.sh
# A set-up step (wine's above all) may fail without a word: say which line stopped the run.
trap 'echo "scripts/windows.sh:$LINENO: stopped by a failure of: $BASH_COMMAND" >&2' ERR

mode="tests"
if [ "${1:-}" = bench ]; then
    mode=bench
    shift
fi

WINDOWS_PACKAGES=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools wine wine64
    dpkg-dev nsis python3-jsonschema python3-yaml)
install_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}" "${WINDOWS_PACKAGES[@]}"

# The end-to-end check (or the bench) is a Linux program of the tests' build: built here since
# this stage may run alone, and first, so that it fails before the long cross build rather
# than after it. The tests' build also draws the icons, which become memoli.ico.
cmake --preset dev >/dev/null
if [ "$mode" = bench ]; then
    cmake --build build-tests --target bench_windows memoli_icones_png -j"$(nproc)"
else
    cmake --build build-tests --target TestWindowsE2e memoli_icones_png -j"$(nproc)"
fi

cache="${XDG_CACHE_HOME:-$HOME/.cache}/memoli"
mkdir -p "$cache"
source=$PWD
toolchain=$source/cmake/mingw-w64.cmake
# The compiler's runtime DLLs: the C++ and GCC ones, and the threads one.
mingw_runtime=("$(dirname "$(x86_64-w64-mingw32-g++-posix -print-libgcc-file-name)")"
    /usr/x86_64-w64-mingw32/lib)

# Only what Memoli uses (its channel is a named pipe of its own, so no Qt Network, and it draws
# its icon, so no image format plugin); bundled third-party libraries, since the host's are
# Linux builds.
# OpenGL needs INPUT_opengl as well, or the windows plugin still expects dynamic OpenGL; the
# Debian tarball has no bundled wintab code, hence no tablet events.
QT_OPTIONS=(
    -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
    -DFEATURE_network=OFF -DFEATURE_gif=OFF -DFEATURE_ico=OFF
    -DFEATURE_sql=OFF -DFEATURE_printsupport=OFF -DFEATURE_dbus=OFF -DFEATURE_concurrent=OFF
    -DFEATURE_xml=OFF -DFEATURE_vulkan=OFF -DFEATURE_direct2d=OFF -DFEATURE_zstd=OFF
    -DFEATURE_icu=OFF -DFEATURE_jpeg=OFF -DFEATURE_pkg_config=OFF
    -DFEATURE_opengl=OFF -DINPUT_opengl=no -DFEATURE_tabletevent=OFF
    -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_png=OFF
    -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_freetype=OFF
    -DFEATURE_system_doubleconversion=OFF
)

# Source packages come from the same archives as the system's binary packages: a source
# entry is derived from each of the system's own entries.
enable_source_packages() {
    apt-cache showsrc qt6-base >/dev/null 2>&1 && return 0
    local sudo="" list=/etc/apt/sources.list.d/memoli-deb-src
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    local f
    for f in /etc/apt/sources.list.d/*.sources; do
        if [ -f "$f" ] && [ "$f" != "$list.sources" ]; then
            sed 's/^Types:.*/Types: deb-src/' "$f"
            echo
        fi
    done | $sudo tee "$list.sources" >/dev/null
    if grep -q '^deb\s' /etc/apt/sources.list 2>/dev/null; then
        sed -n 's/^deb\s/deb-src /p' /etc/apt/sources.list | $sudo tee "$list.list" >/dev/null
    fi
    $sudo apt-get update -qq
}

# With direct2d off, the windows plugin still creates the DirectWrite font database, which is
# then not built and the plugin fails to link: guard its use on direct2d too.
QT_FIX='s/^#if QT_CONFIG(directwrite3)$/#if QT_CONFIG(directwrite3) \&\& QT_CONFIG(direct2d)/'
patch_qt() {
    local file="$1/src/plugins/platforms/windows/qwindowsintegration.cpp"
    sed -i "$QT_FIX" "$file"
    grep -q 'QT_CONFIG(directwrite3) && QT_CONFIG(direct2d)' "$file"
}

# Builds qtbase for Windows into $qt_prefix unless it is there already. The build tree is
# kept until the install succeeds, so an interrupted build resumes; the install goes to a
# staging folder renamed into place, so a half-installed Qt is never taken for a finished one.
build_qt() {
    [ -d "$qt_prefix" ] && return 0
    local work="$qt_prefix.work"
    local start=$SECONDS
    mkdir -p "$work"
    if [ ! -d "$work/src" ]; then
        enable_source_packages
        rm -rf "$work/download"
        mkdir -p "$work/download"
        (cd "$work/download" && apt-get source -qq "qt6-base=$qt_version" >../source.log 2>&1)
        local tree
        tree=$(find "$work/download" -mindepth 1 -maxdepth 1 -type d -name 'qt6-base-*')
        patch_qt "$tree"
        mv "$tree" "$work/src"
        rm -rf "$work/download"
    fi
    cmake -S "$work/src" -B "$work/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_INSTALL_PREFIX="$qt_prefix" "${QT_OPTIONS[@]}" >"$work/configure.log"
    cmake --build "$work/build" -j"$(nproc)"
    rm -rf "$work/staging"
    DESTDIR="$work/staging" cmake --install "$work/build" >/dev/null
    mv "$work/staging$qt_prefix" "$qt_prefix"
    rm -rf "$work"
    echo "Qt for Windows built in $((SECONDS - start)) s: $qt_prefix"
}

# nlohmann/json is header-only: its headers and CMake package get a prefix of their own, so
# that the host's /usr/include never reaches a Windows compile.
prepare_json() {
    [ -d "$json_prefix" ] && return 0
    rm -rf "$json_prefix.tmp"
    mkdir -p "$json_prefix.tmp/include" "$json_prefix.tmp/share/cmake"
    cp -r /usr/include/nlohmann "$json_prefix.tmp/include/"
    cp -r /usr/share/cmake/nlohmann_json "$json_prefix.tmp/share/cmake/"
    mv "$json_prefix.tmp" "$json_prefix"
}

# A wine prefix made once; every run works in a copy of its own.
prepare_wine_prefix() {
    [ -d "$wine_template" ] && return 0
    rm -rf "$wine_template.tmp"
    # No Mono or Gecko: nothing here needs them, and their installers would ask.
    WINEPREFIX="$wine_template.tmp" WINEDLLOVERRIDES="mscoree,mshtml=" WINEDEBUG=-all \
        wineboot --init >/dev/null 2>&1
    WINEPREFIX="$wine_template.tmp" wineserver -w
    mv "$wine_template.tmp" "$wine_template"
}

# The DLLs that a program or library imports and that come from Qt or the compiler's
# runtime, followed recursively; system DLLs are left out.
dependencies() {
    local pending=("$@") seen=() file name dir
    while [ ${#pending[@]} -gt 0 ]; do
        file=${pending[0]}
        pending=("${pending[@]:1}")
        for name in $(x86_64-w64-mingw32-objdump -p "$file" | sed -n 's/^\s*DLL Name: //p'); do
            for dir in "$qt_prefix/bin" "${mingw_runtime[@]}"; do
                if [ -f "$dir/$name" ] && [[ " ${seen[*]} " != *" $dir/$name "* ]]; then
                    seen+=("$dir/$name")
                    pending+=("$dir/$name")
                fi
            done
        done
    done
    printf '%s\n' "${seen[@]}"
}

# The icon of memoli.exe and of its installer, from the sizes Windows shows, drawn by the
# Linux build like the menu entry's.
make_icon() {
    local sizes=(16 24 32 48 64 256) pngs=() size
    for size in "${sizes[@]}"; do
        pngs+=("build-tests/paquet/icons/hicolor/${size}x$size/apps/memoli.png")
    done
    mkdir -p "$build"
    convert "${pngs[@]}" "$icon"
}

# Qt's French texts: the Qt for Windows built here is qtbase alone, and the translation files
# are the same on every platform, so Debian's own is shipped.
qt_translation=/usr/share/qt6/translations/qtbase_fr.qm

# deploy DIR PROGRAM.exe: the program in DIR with what it loads at run time, stripped: Qt's
# DLLs, the windows platform plugin, the native style, and the compiler's runtime. Memoli
# draws its own icon, so no image format plugin.
deploy() {
    local dir="$1" exe="$2"
    rm -rf "$dir"
    mkdir -p "$dir/platforms" "$dir/styles"
    cp "$exe" "$dir/"
    cp "$qt_prefix/plugins/platforms/qwindows.dll" "$dir/platforms/"
    cp "$qt_prefix/plugins/styles/qwindowsvistastyle.dll" "$dir/styles/"
    dependencies "$dir/$(basename "$exe")" "$dir"/*/*.dll | xargs cp -t "$dir"
    find "$dir" \( -name '*.exe' -o -name '*.dll' \) -print0 |
        xargs -0 x86_64-w64-mingw32-strip --strip-unneeded
}

# memoli.exe deployed, with Qt's French texts.
make_zip() {
    local zip="$build/memoli-windows.zip"
    rm -f "$zip"
    deploy "$build/Memoli" "$build/memoli.exe"
    mkdir -p "$build/Memoli/translations"
    cp "$qt_translation" "$build/Memoli/translations/"
    (cd "$build" && cmake -E tar cf "$zip" --format=zip Memoli)
    echo "ZIP: $zip, $(du -k "$zip" | cut -f1) KiB"
}

# The installer, from the ZIP's folder: its files are listed for the installer to copy and
# for the uninstaller to remove one by one, so that uninstalling never empties a folder the
# user chose and filled. Then the winget manifests that point to it.
make_setup() {
    local dir="$build/Memoli" list="$build/installateur-fichiers.nsh" sub file
    local version
    version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
    setup="$build/memoli-$version-setup.exe"
    {
        echo '!macro FICHIERS_INSTALLER'
        while IFS= read -r sub; do
            echo "    SetOutPath \"\$INSTDIR${sub:+\\${sub//\//\\}}\""
            find "$dir/$sub" -maxdepth 1 -type f -printf '    File "%p"\n'
        done < <(cd "$dir" && find . -type d -printf '%P\n' | sort)
        echo '!macroend'
        echo '!macro FICHIERS_SUPPRIMER'
        while IFS= read -r file; do
            echo "    Delete \"\$INSTDIR\\${file//\//\\}\""
        done < <(cd "$dir" && find . -type f -printf '%P\n' | sort)
        while IFS= read -r sub; do
            echo "    RMDir \"\$INSTDIR\\${sub//\//\\}\""
        done < <(cd "$dir" && find . -mindepth 1 -type d -printf '%P\n' | sort -r)
        echo '!macroend'
        # The list each install leaves in its folder, and the test of a name against it, so
        # that the next upgrade removes what this version carried and that one does not.
        echo '!macro FICHIERS_LISTER poignee'
        while IFS= read -r file; do
            printf '    FileWrite \x24{poignee} "%s$\\r$\\n"\n' "${file//\//\\}"
        done < <(cd "$dir" && find . -type f -printf '%P\n' | sort)
        echo '!macroend'
        echo '!macro FICHIERS_CONNUS nom garder'
        while IFS= read -r file; do
            echo "    StrCmp \${nom} \"${file//\//\\}\" \${garder}"
        done < <(cd "$dir" && find . -type f -printf '%P\n' | sort)
        echo '!macroend'
    } >"$list"
    makensis -V2 -DVERSION="$version" -DFICHIERS="$list" -DICONE="$icon" \
        -DSORTIE="$setup" paquet/memoli.nsi
    echo "Installer: $setup, $(du -k "$setup" | cut -f1) KiB"
    /usr/bin/python3 scripts/winget.py "$setup" "$version" "$build/winget"
}

qt_version=$(dpkg-query -W -f='${Version}' qt6-base-dev)
qt_key=$( (printf '%s\n' "${QT_OPTIONS[@]}"; echo "$QT_FIX"; cat "$toolchain") | sha256sum | cut -c1-12)
qt_prefix="$cache/qt-${qt_version%%+*}-$qt_key"
json_prefix="$cache/nlohmann_json-$(dpkg-query -W -f='${Version}' nlohmann-json3-dev)"
wine_template="$cache/wine-prefix-$(dpkg-query -W -f='${Version}' wine64 | tr -c 'A-Za-z0-9.+' '-')"
build=$source/build-windows
icon=$build/memoli.ico

build_qt
prepare_json
prepare_wine_prefix

make_icon
cmake --preset windows -DCMAKE_FIND_ROOT_PATH="$qt_prefix;$json_prefix" -DMEMOLI_ICONE="$icon" \
    >/dev/null
cmake --build "$build" -j"$(nproc)"

work=$(mktemp -d)
# A wine server outlives the programs it serves: end the copy's own, whatever stops the run,
# before the copy goes.
trap 'WINEPREFIX="$work/wine" wineserver -k 2>/dev/null || true; rm -rf "$work"' EXIT
# The prefix is the programs' whole Windows, registry and %APPDATA% included: the tests here
# and the end-to-end check write to it, so they get a copy of this run's own.
cp -a "$wine_template" "$work/wine"
export WINEPREFIX="$work/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

# Memoli from the unpacked ZIP against the floor beside the same Qt DLLs and plugins, deployed
# the same way. Each run starts the prefix's wine server on the bench's own X server.
run_bench() {
    deploy "$work/Plancher" "$build/plancher_fenetres.exe"
    build-tests/bench/bench_windows "$work/Memoli" "$work/Plancher/plancher_fenetres.exe" "$@"
}

if [ "$mode" = bench ]; then
    make_zip
    (cd "$work" && cmake -E tar xf "$build/memoli-windows.zip")
    run_bench "$@"
    exit
fi

# One wine server for the whole run, started before tests run side by side.
wineserver -p
wine cmd /c exit >/dev/null 2>&1
# Wine passes no variable starting with QT_ to the program: it reads WINEQT_ ones instead.
export WINEQT_QPA_PLATFORM=offscreen WINEQT_FORCE_STDERR_LOGGING=1
wine_path=$(windows_path "$qt_prefix/bin")
for dir in "${mingw_runtime[@]}"; do
    wine_path+=";$(windows_path "$dir")"
done
# The tests find Qt's French texts beside them, as the program does.
mkdir -p "$build/translations"
cp "$qt_translation" "$build/translations/"
WINEPATH="$wine_path" ctest --test-dir "$build" --output-on-failure -j"$(nproc)"

make_zip
make_setup
# The real program runs from the unpacked ZIP, which proves the ZIP holds all it needs.
(cd "$work" && cmake -E tar xf "$build/memoli-windows.zip")
# The check starts its own X server and, on it, the wine server of the prefix it is given.
MEMOLI_WINDOWS_DOSSIER="$work/Memoli" MEMOLI_WINDOWS_TENIR_RACCOURCI="$build/tenir_raccourci.exe" \
    MEMOLI_WINDOWS_INSTALLATEUR="$setup" build-tests/tests/TestWindowsE2e
