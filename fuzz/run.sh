#!/usr/bin/env bash
# Builds the fuzzer of the received-bytes path, replays the seed corpus once, then fuzzes for a
# bounded time. New inputs go to a scratch directory, never into the seeds; a crash is kept in
# the build directory and fails the run.
# Usage: fuzz/run.sh BUILD_DIR [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
out="${1:?build directory}"
seconds="${2:-30}"
mkdir -p "$out"

# Only the pure parts of the game: the framer, the cell names and the text type they use.
clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -Wall -Wextra -I. -Iplatform \
    fuzz/fuzz_wire.cpp net/WireFramer.cpp dialog/Board.cpp platform/CString.cpp \
    -o "$out/fuzz_wire"

"$out/fuzz_wire" tests/fuzz_corpus/*

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$out/artifacts"
"$out/fuzz_wire" -max_total_time="$seconds" -runs=5000000 -timeout=10 -rss_limit_mb=2048 \
    -max_len=6000 -print_final_stats=1 -artifact_prefix="$out/artifacts/" \
    "$scratch" tests/fuzz_corpus
