#!/usr/bin/env bash
# Builds the libFuzzer targets (Clang, ASan, UBSan) in build-fuzz, then fuzzes each for a
# bounded time, as many at once as there are cores (each fuzzer uses one), and fails on any
# crash, sanitizer report or broken check.
#
#   scripts/fuzz.sh [SECONDS]      # per target; default 60, or FUZZ_SECONDS
#
# A target fuzz_<name> (fuzz/<name>.cpp) starts from its seeds in fuzz/corpus/<name>/ and
# keeps what it finds in build-fuzz/corpus/<name>/ for the next run; a crashing input is
# saved as build-fuzz/crash-<name>-*, and `build-fuzz/fuzz/fuzz_<name> FILE` runs it again.
cd "$(dirname "$0")/.."
source scripts/common.sh

TARGETS=(etat combinaison fusion)
seconds="${1:-${FUZZ_SECONDS:-60}}"
build="build-fuzz"
install_packages "${BUILD_PACKAGES[@]}" clang-14

cmake --preset fuzz >/dev/null
cmake --build "$build" -j"$(nproc)" --target "${TARGETS[@]/#/fuzz_}"

# The data folders that the targets create live in memory when they can.
[ -d /dev/shm ] && [ -w /dev/shm ] && export TMPDIR=/dev/shm

# Seeds too large to keep in the repository, run once each before fuzzing: a note element
# nested 300000 levels deep, in the main file and in the temporary file read as a fallback.
generated="$build/generated/etat"
mkdir -p "$generated"
deep=$(head -c 300000 /dev/zero | tr '\0' '[')$(head -c 300000 /dev/zero | tr '\0' ']')
printf '{"notes": [%s]}' "$deep" >"$generated/notes-profond.json"
printf '\x16\xff{"corbeille": [%s]}\xff{"notes": [{"id": "n1"}]}' "$deep" >"$generated/charger-tmp-profond"
# Runs a target, keeping its whole output in a log; prints the log's end when it fails.
run() {
    local target="$1" log="$build/fuzz-$1.log"
    shift
    if ! "$build/fuzz/fuzz_$target" "$@" >"$log" 2>&1; then
        tail -n 60 "$log"
        echo "fuzz_$target failed; whole output in $log" >&2
        return 1
    fi
}
run etat -timeout=60 "$generated"/*

fuzz() {
    local target="$1" corpus="$build/corpus/$1"
    mkdir -p "$corpus"
    run "$target" -max_total_time="$seconds" -timeout=30 -print_final_stats=1 \
        -artifact_prefix="$build/crash-$target-" "$corpus" "fuzz/corpus/$target"
    grep -E '^(Done|stat::number_of_executed_units|stat::average_exec_per_sec)' \
        "$build/fuzz-$target.log" | sed "s/^/$target: /"
}

failed=0
running=0
for target in "${TARGETS[@]}"; do
    echo "Fuzzing $target for $seconds s"
    fuzz "$target" &
    running=$((running + 1))
    if [ "$running" -ge "$(nproc)" ]; then
        wait -n || failed=1
        running=$((running - 1))
    fi
done
while [ "$running" -gt 0 ]; do
    wait -n || failed=1
    running=$((running - 1))
done
[ "$failed" -eq 0 ]
