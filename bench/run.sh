#!/usr/bin/env bash
# Builds the game and the benchmark programs in a Release tree (build-bench/) and runs the
# driver, which measures each figure beside its floor on private headless X servers and prints
# the table: the median of the runs with their minimum and maximum, and the ratio of the medians.
#
#   bench/run.sh [startup] [games] [idle] [latency] [paint] [size]   (no argument: all of them)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh
install_missing "${BUILD_PACKAGES[@]}" xvfb xauth libx11-dev libxtst-dev iproute2

BUILD=build-bench
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DQUIRNEL_TESTS=OFF -DQUIRNEL_BENCH=ON >/dev/null
cmake --build "$BUILD" -j"$(nproc)" --target bench >/dev/null

# The listening game asks the home router to open its port, and announces itself on the home
# network: where it can (as root), the bench runs in a network namespace of its own with loopback
# alone, so that nothing of either leaves this machine (once built: nothing is installed in there).
if [ -z "${QUIRNEL_BENCH_ISOLATED:-}" ] && unshare --net true 2>/dev/null; then
    exec unshare --net env QUIRNEL_BENCH_ISOLATED=1 bash -c 'ip link set lo up && exec "$0" "$@"' "$PWD/bench/run.sh" "$@"
fi

# The programs measured start without settings or scores, and keep theirs in a folder of the
# run's own, never the machine's; Qt wants somewhere private to keep its sockets.
runtime=$(mktemp -d)
trap 'rm -rf "$runtime"' EXIT
export XDG_RUNTIME_DIR=$runtime XDG_CONFIG_HOME=$runtime/config XDG_STATE_HOME=$runtime/state
# A system bus where nothing listens: the games announce nothing to this machine's avahi-daemon.
export DBUS_SYSTEM_BUS_ADDRESS=unix:path=$runtime/no-system-bus
export QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY SESSION_MANAGER

table=$("$BUILD/bench/watch" --game "$BUILD/quirnel" --floor "$BUILD/bench/floor" --peer "$BUILD/bench/peer" \
    --paint "$BUILD/bench/paint_bench" "$@")

echo
echo "Machine: $(awk -F': ' '/^model name/ {print $2; exit}' /proc/cpuinfo), $(nproc) cores," \
    "$(awk '/^MemTotal/ {printf "%.1f GiB", $2 / 1048576}' /proc/meminfo)," \
    "$(. /etc/os-release && echo "$PRETTY_NAME"), Qt $(dpkg-query -W -f='${Version}' libqt6core6 2>/dev/null)," \
    "load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "Tree: $(git describe --always --dirty 2>/dev/null || echo "not a git checkout")"
echo "$table"
