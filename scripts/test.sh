#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test twice: a plain build, and one
# under AddressSanitizer and UndefinedBehaviorSanitizer. Tests that drive the real program
# start their own X server.
cd "$(dirname "$0")/.."
source scripts/common.sh
install_packages $BUILD_PACKAGES $TEST_PACKAGES

runtime=$(mktemp -d)
chmod 700 "$runtime"
trap 'rm -rf "$runtime"' EXIT
export XDG_RUNTIME_DIR="$runtime"

configure_and_build build-tests -DCMAKE_BUILD_TYPE=Debug -DMEMOLI_WERROR=ON
ctest --test-dir build-tests --output-on-failure

configure_and_build build-asan -DCMAKE_BUILD_TYPE=Debug -DMEMOLI_WERROR=ON -DMEMOLI_SANITIZERS=ON
ASAN_OPTIONS="detect_leaks=1" LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0" \
    UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
    ctest --test-dir build-asan --output-on-failure
