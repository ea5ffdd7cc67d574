#!/usr/bin/env bash
# Builds the fuzzer of the received-bytes path (a clang build tree with -DQUIRNEL_FUZZ=ON),
# replays the seed corpus once, then fuzzes for a bounded time. New inputs go to a scratch
# directory, never into the seeds; a crash is kept in the build directory and fails the run.
# Usage: fuzz/run.sh BUILD_DIR [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
out="${1:?build directory}"
seconds="${2:-30}"

cmake -S . -B "$out" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug -DQUIRNEL_FUZZ=ON \
    -DQUIRNEL_TESTS=OFF >/dev/null
cmake --build "$out" -j"$(nproc)" --target fuzz_wire
fuzzer="$out/fuzz/fuzz_wire"

"$fuzzer" tests/fuzz_corpus/*

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$out/artifacts"
"$fuzzer" -max_total_time="$seconds" -runs=5000000 -timeout=10 -rss_limit_mb=2048 \
    -max_len=6000 -print_final_stats=1 -artifact_prefix="$out/artifacts/" \
    "$scratch" tests/fuzz_corpus
