#!/usr/bin/env bash
# Installs what is missing, builds the game and its tests, and runs every test headless:
# once as built, once more under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/setup.sh
install_missing "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
export QT_QPA_PLATFORM=offscreen
jobs="$(nproc)"

# Every source, the tests' too, holds to the checked-in clang-format settings.
git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DQUIRNEL_SANITIZE=ON >/dev/null
cmake --build build-sanitize -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0" \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-sanitize --output-on-failure -j"$jobs"

# ---- Hardening: the received-bytes path under a fuzzer, and whole games under memcheck ----------
# The fuzzer is built by a clang tree with -DQUIRNEL_FUZZ=ON from the pure parsing sources alone;
# it replays the seed corpus, then fuzzes for a bounded time.
fuzz/run.sh build-fuzz 30
# Whole games between two windows, and the peers that go wrong, under memcheck: no errors and no
# definite leaks. The suppressions cover system libraries only.
memcheck() {
    valgrind -q --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite \
        --suppressions=tests/valgrind.supp "$@"
}
memcheck build/tests/test_area_network --gtest_filter='WholeGame.*'
memcheck build/tests/test_area_network --gtest_filter='PeerOnLoopback.*:Faults/*'

# ---- The desktop: the installed files pass the desktop's validators; the package only in CI ----
scripts/validate_install.sh build
# Installs system-wide: only on CI's throwaway machine.
if [ "${CI:-}" = true ]; then
    deb="$(scripts/package.sh build-package | tail -n1)"
    scripts/check_package.sh "$deb"
fi
