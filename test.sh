#!/usr/bin/env bash
# Installs what is missing, builds the game and its tests, and runs every test headless:
# once as built, once more under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/setup.sh
install_missing "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
export QT_QPA_PLATFORM=offscreen
jobs="$(nproc)"

# Each stage says when it starts, counted from the start of the run: where the time of a run goes
# is read off its output.
started=$SECONDS
stage() { echo "==== [$((SECONDS - started)) s] $*"; }

# configure DIR ARGS...: a new build tree is made with Ninja; one that exists keeps its generator.
configure() {
    local dir="$1"
    shift
    local generator=()
    [ -f "$dir/CMakeCache.txt" ] || generator=(-G Ninja)
    cmake -S . -B "$dir" "${generator[@]}" "$@" >/dev/null
}

# Work that runs beside other work, at low priority: the builds of the sanitized tree and the
# fuzzers take what the plain build and the plain suite leave (the tests mostly wait for the peers,
# programs, X servers and namespaces they start), and the fuzzers what the sanitized suite leaves.
# Each runs in a process group of its own, its output kept until it ends; a run that stops early
# ends it.
logs="$(mktemp -d)"
background_pid=""
end_background() {
    [ -z "$background_pid" ] || kill -- -"$background_pid" 2>/dev/null || true
    rm -rf "$logs"
}
trap end_background EXIT
in_background() {
    set -m
    (renice -n 10 -p "$BASHPID" >/dev/null && "$@") >"$logs/background" 2>&1 &
    background_pid=$!
    set +m
}
await_background() {
    local status=0
    wait "$background_pid" || status=$?
    background_pid=""
    cat "$logs/background"
    [ "$status" -eq 0 ] || { echo "the work beside the tests failed: $1" >&2; exit "$status"; }
}

# The sanitized tree is built by clang, which compiles it in two thirds of GCC's time and gives a
# second compiler's warnings. The game is optimised lightly (-O1), as the sanitizers advise: the
# computer opponent's and the rules' searches run several times faster than unoptimised, and the
# tests' own code stays unoptimised (tests/CMakeLists.txt). Line tables only: the sanitizers'
# stack traces name functions, files and lines as with full debug information.
build_sanitized_and_fuzzers() {
    configure build-sanitize -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug \
        -DQUIRNEL_SANITIZE=ON "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g1"
    cmake --build build-sanitize -j"$jobs"
    fuzz/run.sh --build-only build-fuzz
}

# Every source, the tests' too, holds to the checked-in clang-format settings.
stage "clang-format"
git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror

stage "building build (RelWithDebInfo); building build-sanitize and the fuzzers beside it"
in_background build_sanitized_and_fuzzers
configure build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$jobs"

stage "running the tests in build"
ctest --test-dir build --output-on-failure -j"$jobs"
stage "the tests in build passed; waiting for build-sanitize and the fuzzers"
await_background "building build-sanitize and the fuzzers"

# ---- Hardening: the sanitizers, the received-bytes path under a fuzzer, and memcheck ----------
# The fuzzers are built by a clang tree with -DQUIRNEL_FUZZ=ON from the pure parsing sources
# alone; each replays its seed corpus, then fuzzes beside the sanitized suite. There they get
# a quarter to a third of the processor they would get alone, so they fuzz for 120 s where they
# fuzzed 30 s alone: as many inputs or more, within the time the suite takes anyway.
stage "running the tests in build-sanitize (ASan and UBSan); fuzzing beside them"
in_background fuzz/run.sh build-fuzz 120
# The sanitized suite spends under half its time on a processor (its tests wait as the plain ones
# do): one test more than there are processors keeps them busy.
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0" \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-sanitize --output-on-failure -j"$((jobs + 1))"
stage "the tests in build-sanitize passed; waiting for the fuzzers"
await_background "fuzzing"

# Whole games between two windows, and the peers that go wrong, under memcheck: no errors and no
# definite leaks. The suppressions cover system libraries only.
stage "memcheck"
memcheck() {
    valgrind -q --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite \
        --suppressions=tests/valgrind.supp "$@"
}
memcheck build/tests/test_area_network --gtest_filter='WholeGame.*'
memcheck build/tests/test_area_network --gtest_filter='PeerOnLoopback.*:Faults/*'

# ---- The desktop: the installed files pass the desktop's validators; the package only in CI ----
stage "checking the installed files"
scripts/validate_install.sh build
# Installs system-wide: only on CI's throwaway machine.
if [ "${CI:-}" = true ]; then
    stage "building and checking the package"
    deb="$(scripts/package.sh build-package | tail -n1)"
    scripts/check_package.sh "$deb"
fi
stage "done"
