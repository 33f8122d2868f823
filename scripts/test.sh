#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test twice: a plain build, and one
# under AddressSanitizer and UndefinedBehaviorSanitizer. Tests that drive the real program
# start their own X server; the plain build also runs a short kill soak of the program and
# the unit and widget tests under valgrind. Last, the Windows build is tested under wine.
cd "$(dirname "$0")/.."
source scripts/common.sh
# One argument per package.
# shellcheck disable=SC2086
install_packages $BUILD_PACKAGES $TEST_PACKAGES

runtime=$(mktemp -d)
chmod 700 "$runtime"
trap 'rm -rf "$runtime"' EXIT
export XDG_RUNTIME_DIR="$runtime"

configure_and_build dev
ctest --preset dev
build-tests/tests/endurance 20
scripts/memcheck.sh build-tests
# The Debian package: built, installed, used, removed.
scripts/paquet.sh

configure_and_build asan
ctest --preset asan

# A second compiler's warnings, and the unit and widget tests built by it.
configure_and_build clang
ctest --preset clang

# Every C++ source laid out as .clang-format says.
find src tests bench fuzz paquet \( -name '*.cpp' -o -name '*.h' \) -print0 |
    xargs -0 clang-format-14 --dry-run -Werror

# The state-file reader (and every other fuzz target) under libFuzzer for a minute each.
bash scripts/fuzz.sh 60

# The Windows build: Qt for Windows built once into a cache, memoli.exe and its tests
# cross-compiled and run under wine, the portable ZIP.
bash scripts/windows.sh
