#!/usr/bin/env bash
# Installs the built Debian package SYSTEM-WIDE with apt, checks the installed program, and
# removes the package again. It changes the machine it runs on (as root, or through sudo): CI
# runs it on a throwaway machine, and ./test.sh runs it only when CI=true.
# Checks: `quirnel --version` from the installed path; the installed window starts on a headless
# X server, titled Fenrak, with its start state on the screen; the removal leaves no program.
# Usage: scripts/check_package.sh PACKAGE.deb
set -euo pipefail
cd "$(dirname "$0")/.."
deb="$(realpath "${1:?usage: scripts/check_package.sh PACKAGE.deb}")"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
program=/usr/games/quirnel
expected_version="quirnel 1.0.0.1"

source scripts/xserver.sh
shot="$(mktemp --suffix=.png)"
game=""
cleanup() {
    [ -n "$game" ] && kill "$game" 2>/dev/null || true
    stop_xserver
    rm -f "$shot"
    DEBIAN_FRONTEND=noninteractive $sudo apt-get purge -y -qq quirnel >/dev/null 2>&1 || true
}
trap cleanup EXIT
fail() { echo "check_package: $*" >&2; exit 1; }

DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "$deb" >/dev/null
[ -x "$program" ] || fail "no program at $program after the install"
# The program finds its sounds as ../share/quirnel/sounds.
for sound in own-hit own-miss their-hit their-miss won lost chat; do
    [ -s "/usr/share/quirnel/sounds/$sound.wav" ] || fail "no sound $sound.wav after the install"
done

# No display is needed to ask for the version.
version="$(env -u DISPLAY -u WAYLAND_DISPLAY timeout 10 "$program" --version)" || fail "--version failed"
[ "$version" = "$expected_version" ] || fail "--version printed '$version', not '$expected_version'"

# The installed window, as a user starts it, on a headless X server of its own.
start_xserver 1280x1024x24
env -u QT_QPA_PLATFORM "$program" &
game=$!
window="$(timeout 20 xdotool search --sync --onlyvisible --name '^Fenrak$' | head -n1)"
[ -n "$window" ] || fail "the installed program showed no window titled Fenrak"
# The start state: the boards' grid is drawn (black at 100,200) and the connection fields are
# there (the port field is white). The first paint follows the mapping by a moment.
pixel() { convert "$shot" -format "%[fx:int(255*p{$1,$2}.r)],%[fx:int(255*p{$1,$2}.g)],%[fx:int(255*p{$1,$2}.b)]" info:; }
for _ in $(seq 50); do
    import -window "$window" "$shot" 2>/dev/null || true
    [ "$(pixel 100 200)" = "0,0,0" ] && break
    sleep 0.2
done
[ "$(pixel 100 200)" = "0,0,0" ] || fail "the grid of the boards is not on the screen"
[ "$(pixel 253 59)" = "255,255,255" ] || fail "the port field is not on the screen"
xdotool windowfocus --sync "$window" key Escape
for _ in $(seq 100); do
    kill -0 "$game" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$game" 2>/dev/null && fail "the installed program did not end on Escape"
wait "$game" || fail "the installed program ended with an error"
game=""

DEBIAN_FRONTEND=noninteractive $sudo apt-get purge -y -qq quirnel >/dev/null
[ ! -e "$program" ] || fail "$program is left after the removal"
echo "the package installs, starts its window, and removes cleanly"
