#!/usr/bin/env bash
# Makes docs/window.png from the real program: starts it on a headless X server, takes a
# picture of its window, and closes it again.
# Usage: scripts/screenshot.sh [PROGRAM]   (default: build/quirnel, as test.sh builds it)
set -euo pipefail
cd "$(dirname "$0")/.."
program="${1:-build/quirnel}"
out="docs/window.png"

for tool in Xvfb xdotool import; do
    command -v "$tool" >/dev/null || { echo "$tool is missing (see TEST_PACKAGES in scripts/setup.sh)" >&2; exit 1; }
done
[ -x "$program" ] || { echo "no program at $program: build it first" >&2; exit 1; }

announced="$(mktemp)"
server=""
game=""
cleanup() {
    [ -n "$game" ] && kill "$game" 2>/dev/null || true
    [ -n "$server" ] && kill "$server" 2>/dev/null || true
    rm -f "$announced"
}
trap cleanup EXIT

# The server picks a free display and writes its number once it takes connections.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$announced" 2>/dev/null &
server=$!
for _ in $(seq 100); do
    [ -s "$announced" ] && break
    sleep 0.1
done
[ -s "$announced" ] || { echo "the X server did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$announced")"

QT_QPA_PLATFORM=xcb "$program" &
game=$!
window="$(timeout 20 xdotool search --sync --name '^Fenrak$' | head -n1)"
[ -n "$window" ] || { echo "the window Fenrak did not appear" >&2; exit 1; }
# The first paint follows the window's mapping.
sleep 1

mkdir -p docs
import -window "$window" "$out"

xdotool windowfocus --sync "$window" key Escape
for _ in $(seq 100); do
    kill -0 "$game" 2>/dev/null || { game=""; break; }
    sleep 0.1
done
echo "wrote $out"
