#!/usr/bin/env bash
# Builds and runs every test, stage by stage, the cheap ones first; installs what is missing.
#
#   scripts/test.sh              # every stage, in order
#   scripts/test.sh plain asan   # only the stages named, in the order given
#   scripts/test.sh --list       # the stages and what each does
#
# Each stage prints a banner and its time; the first failure stops the run, naming the stage
# and the command that runs it again alone. Tests that drive the real program start their own
# X server and never reach a Memoli the user runs.
cd "$(dirname "$0")/.."
source scripts/common.sh

STAGES=(layout shell plain soak memcheck asan fuzz paquet windows)
declare -A DESCRIPTIONS=(
    [layout]="every C++ source laid out as .clang-format says"
    [shell]="the shell scripts checked by shellcheck"
    [plain]="Debug build (GCC, warnings as errors) and every test, end-to-end ones included"
    [soak]="20 trials of killing the real program while it types or saves"
    [memcheck]="the unit and widget tests of the plain build under valgrind"
    [asan]="every test built by Clang 14 with AddressSanitizer and UndefinedBehaviorSanitizer"
    [fuzz]="each libFuzzer target for a minute"
    [paquet]="the Debian package built, installed, tried end to end and removed (touches the system's packages; an installed memoli package is put back)"
    [windows]="memoli.exe cross-built, its tests and the real program under wine, the ZIP and the installer (builds Qt for Windows once, cached in ~/.cache/memoli)"
)

stage_layout() {
    find src tests bench fuzz paquet \( -name '*.cpp' -o -name '*.h' \) -print0 |
        xargs -0 clang-format-14 --dry-run -Werror
}

stage_shell() {
    shellcheck -x scripts/*.sh .ci/run
}

stage_plain() {
    configure_and_build dev
    ctest --preset dev
}

stage_soak() {
    configure_and_build dev
    build-tests/tests/endurance 20
}

stage_memcheck() {
    configure_and_build dev
    scripts/memcheck.sh build-tests
}

stage_asan() {
    configure_and_build asan
    ctest --preset asan
}

stage_fuzz() {
    bash scripts/fuzz.sh 60
}

stage_paquet() {
    scripts/paquet.sh
}

stage_windows() {
    bash scripts/windows.sh
}

if [ "${1:-}" = "--list" ]; then
    for stage in "${STAGES[@]}"; do
        printf '%-9s %s\n' "$stage" "${DESCRIPTIONS[$stage]}"
    done
    exit 0
fi
choisis=("$@")
[ ${#choisis[@]} -gt 0 ] || choisis=("${STAGES[@]}")
for stage in "${choisis[@]}"; do
    if [ -z "${DESCRIPTIONS[$stage]+x}" ]; then
        echo "Unknown stage: $stage. Stages: ${STAGES[*]}" >&2
        exit 2
    fi
done

install_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"

runtime=$(mktemp -d)
chmod 700 "$runtime"
trap 'rm -rf "$runtime"' EXIT
export XDG_RUNTIME_DIR="$runtime"

debut=$SECONDS
bilan=()
numero=0
for stage in "${choisis[@]}"; do
    numero=$((numero + 1))
    echo
    echo "=== [$numero/${#choisis[@]}] $stage: ${DESCRIPTIONS[$stage]}"
    depart=$SECONDS
    # A subshell of its own, so that `set -e` stops the stage at its first failing command
    # (it would not inside a condition).
    set +e
    (
        set -e
        "stage_$stage"
    )
    code=$?
    set -e
    duree=$((SECONDS - depart))
    if [ "$code" -ne 0 ]; then
        echo
        echo "=== FAILED: stage '$stage' (exit $code, after $duree s)." >&2
        echo "=== Run it again alone with: scripts/test.sh $stage" >&2
        exit 1
    fi
    echo "=== $stage passed in $duree s"
    bilan+=("$(printf '%-9s %5d s' "$stage" "$duree")")
done

echo
echo "=== Every stage passed in $((SECONDS - debut)) s:"
printf '    %s\n' "${bilan[@]}"
echo "stages: ${#bilan[@]} passed, 0 failed"
