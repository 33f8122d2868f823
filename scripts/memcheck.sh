#!/usr/bin/env bash
# Runs the unit and widget tests of a build under valgrind's memcheck (the end-to-end tests
# are left out: their program runs outside valgrind anyway). Fails on any invalid access,
# use of uninitialised memory or definite leak that tests/valgrind.supp does not name.
#     scripts/memcheck.sh [BUILD_DIR]        (default: build-tests)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build-tests}"
# Valgrind cannot follow the machine code that PCRE2 compiles for Qt's regular expressions:
# it reports uninitialised reads inside it. The interpreter matches the same way.
export QT_ENABLE_REGEXP_JIT=0
rm -rf "$build/Testing/Temporary"
if ! ctest --test-dir "$build" -LE e2e -T memcheck -j2 --output-on-failure \
    --overwrite MemoryCheckCommand="$(command -v valgrind)" \
    --overwrite "MemoryCheckCommandOptions=--error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite,indirect --show-leak-kinds=definite,indirect --num-callers=40" \
    --overwrite MemoryCheckSuppressionFile="$PWD/tests/valgrind.supp"; then
    grep -L "ERROR SUMMARY: 0 errors" "$build"/Testing/Temporary/MemoryChecker.*.log | xargs -r cat
    exit 1
fi
