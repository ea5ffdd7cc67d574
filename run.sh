#!/usr/bin/env bash
# Installs what is missing, builds the game and starts it with the given options (such as
# --computer hard).
set -euo pipefail
cd "$(dirname "$0")"
source scripts/setup.sh
install_missing "${BUILD_PACKAGES[@]}"
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DQUIRNEL_TESTS=OFF >/dev/null
cmake --build build-release -j"$(nproc)"
exec ./build-release/quirnel "$@"
