#!/usr/bin/env bash
# Builds the fuzzers of what other devices send (a clang build tree with -DQUIRNEL_FUZZ=ON): the
# peer's bytes and the home router's. Each replays its seed corpus once, then fuzzes for a
# bounded time; the two run side by side. New inputs go to scratch directories, never into the
# seeds; a crash is kept in the build directory and fails the run.
# Usage: fuzz/run.sh [--build-only] BUILD_DIR [SECONDS]
# --build-only builds the fuzzers and runs nothing: test.sh builds them while other tests run.
set -euo pipefail
cd "$(dirname "$0")/.."
build_only=false
if [ "${1:-}" = --build-only ]; then
    build_only=true
    shift
fi
out="${1:?build directory}"
seconds="${2:-30}"

generator=()
[ -f "$out/CMakeCache.txt" ] || ! command -v ninja >/dev/null || generator=(-G Ninja)
cmake -S . -B "$out" "${generator[@]}" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug \
    -DQUIRNEL_FUZZ=ON -DQUIRNEL_TESTS=OFF >/dev/null
cmake --build "$out" -j"$(nproc)" --target fuzz_wire fuzz_router
"$build_only" && exit 0

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$out/artifacts"

# fuzz NAME SEEDS: replays the seeds, then fuzzes.
fuzz() {
    local fuzzer="$out/fuzz/$1" seeds="$2"
    "$fuzzer" "$seeds"/*
    mkdir -p "$scratch/$1"
    "$fuzzer" -max_total_time="$seconds" -runs=5000000 -timeout=10 -rss_limit_mb=2048 \
        -max_len=6000 -print_final_stats=1 -artifact_prefix="$out/artifacts/$1-" \
        "$scratch/$1" "$seeds"
}

fuzz fuzz_wire tests/fuzz_corpus > "$scratch/fuzz_wire.log" 2>&1 &
wire=$!
status=0
fuzz fuzz_router tests/fuzz_router_corpus > "$scratch/fuzz_router.log" 2>&1 || status=$?
wait "$wire" || status=$?
for name in fuzz_wire fuzz_router; do
    echo "---- $name"
    if [ "$status" -eq 0 ]; then tail -n 25 "$scratch/$name.log"; else cat "$scratch/$name.log"; fi
done
exit "$status"
