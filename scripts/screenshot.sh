#!/usr/bin/env bash
# Makes the README's pictures from the real program on a headless X server: two copies play
# over loopback, driven by the pointer and the keys as two players would drive them.
#   docs/window.png  the window as it opens
#   docs/game.png    the server's window during a game: its fleet with the opponent's hits and
#                    misses on the left, its own hits and misses on the right, and the
#                    keyboard's cursor over its hit mast at A1
#   docs/end.png     the end of that game on the loser's side: its box over the final position,
#                    the winner's masts it never hit framed in red
#   docs/evening.png the winner's window as the second game begins by itself: the score in the
#                    status line, the chat list with its own, the opponent's and the program's lines
# Usage: scripts/screenshot.sh [PROGRAM]   (default: build/quirnel, as test.sh builds it)
set -euo pipefail
cd "$(dirname "$0")/.."
program="${1:-build/quirnel}"

for tool in Xvfb xdotool import convert; do
    command -v "$tool" >/dev/null || { echo "$tool is missing (see TEST_PACKAGES in scripts/setup.sh)" >&2; exit 1; }
done
[ -x "$program" ] || { echo "no program at $program: build it first" >&2; exit 1; }

source scripts/xserver.sh
players=()
cleanup() {
    for pid in "${players[@]}"; do kill "$pid" 2>/dev/null || true; done
    stop_xserver
    if [ -n "${XDG_CONFIG_HOME:-}" ]; then rm -rf "$XDG_CONFIG_HOME"; fi
}
trap cleanup EXIT
fail() { echo "screenshot: $*" >&2; exit 1; }

start_xserver 1800x700x24
export QT_QPA_PLATFORM=xcb
# The players start as a first run does, whatever this machine's own settings and scores say.
XDG_CONFIG_HOME="$(mktemp -d)"
export XDG_CONFIG_HOME
export XDG_STATE_HOME="$XDG_CONFIG_HOME/state"
# Nor is any game announced to this machine's avahi-daemon: the system bus they see is nobody's.
export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$XDG_CONFIG_HOME/no-system-bus"

# Starts a copy of the program and sets window to its window once that shows.
window=""
start_player() {
    # The pictures need no router, and no router outside this machine is asked.
    "$program" --no-port-mapping >/dev/null 2>&1 &
    players+=($!)
    window="$(timeout 20 xdotool search --all --sync --onlyvisible --pid "$!" --name '^Fenrak$' | head -n1)"
}

# Left clicks at points (x y x y ...) of a window.
click() {
    local window="$1"
    shift
    while [ $# -gt 0 ]; do
        xdotool mousemove --window "$window" "$1" "$2" click 1
        shift 2
        sleep 0.05
    done
}

# Control centres in pixels (dialog units times 1.5 across and 1.625 down).
server_radio=(29 58)
port_field=(254 59)
connect_button=(193 93)
fire_button=(618 534)
message_field=(628 35)
send_button=(837 35)

# The centre of a cell: own board on the left, the enemy's 400 pixels to the right.
own() { echo $((115 + 30 * ($1 % 10))) $((175 + 30 * ($1 / 10))); }
enemy() { echo $((515 + 30 * ($1 % 10))) $((175 + 30 * ($1 / 10))); }

# Closes the box of this caption that the player's window shows, with Return.
find_box() {
    timeout 10 xdotool search --all --sync --onlyvisible --pid "$1" --name "^$2\$" | head -n1 || true
}
close_box() {
    local box
    box="$(find_box "$1" "$2")"
    [ -n "$box" ] || fail "no box $2 appeared"
    xdotool windowfocus --sync "$box" key Return
    sleep 0.3
}

type_into() {
    click "$1" "$2" "$3"
    xdotool windowfocus --sync "$1" key ctrl+a type --delay 20 "$4"
}

say() {
    type_into "$1" "${message_field[@]}" "$2"
    click "$1" "${send_button[@]}"
    sleep 0.3
}

# One shot: the cell of the enemy board, then the fire button.
shoot() {
    click "$1" $(enemy "$2") "${fire_button[@]}"
    sleep 0.4
}

port=$((40000 + RANDOM % 20000))
fleet=(0 1 2 3 5 6 7 20 21 22 24 25 27 28 40 41 43 45 47 49)

start_player
host="$window"
[ -n "$host" ] || fail "the window Fenrak did not appear"
sleep 1
mkdir -p docs
import -window "$host" docs/window.png

start_player
guest="$window"
[ -n "$guest" ] || fail "the second window did not appear"
xdotool windowmove "$guest" 900 0
sleep 0.5

click "$host" "${server_radio[@]}"
type_into "$host" "${port_field[@]}" "$port"
click "$host" "${connect_button[@]}"
sleep 0.5
type_into "$guest" "${port_field[@]}" "$port"
click "$guest" "${connect_button[@]}"
sleep 1
say "$guest" "Powodzenia!"
say "$host" "Nawzajem, zaczynam"

# The guest's fleet is the host's turned half round the board.
for cell in "${fleet[@]}"; do click "$host" $(own "$cell"); done
close_box "${players[0]}" Informacja
for cell in "${fleet[@]}"; do click "$guest" $(own $((99 - cell))); done
close_box "${players[1]}" Informacja
sleep 0.5

# The host hits twice and misses, the guest hits once and misses, the host hits on.
shoot "$host" 99
shoot "$host" 98
shoot "$host" 0
shoot "$guest" 0
shoot "$guest" 1
shoot "$guest" 90
for i in 2 3 4 5 6; do shoot "$host" $((99 - fleet[i])); done
# Back from the target field, which the turn gave the keyboard, over the opponent's board to the
# own one: its cursor shows on A1.
xdotool windowfocus --sync "$host" key shift+Tab shift+Tab
sleep 0.5
import -window "$host" docs/game.png

for i in $(seq 7 18); do shoot "$host" $((99 - fleet[i])); done
click "$host" $(enemy $((99 - fleet[19]))) "${fire_button[@]}"
[ -n "$(find_box "${players[0]}" Koniec)" ] || fail "the winner's box did not appear"
[ -n "$(find_box "${players[1]}" Koniec)" ] || fail "the loser's box did not appear"
sleep 0.5
# The box stands over the window: the picture is the window's part of the screen.
eval "$(xdotool getwindowgeometry --shell "$guest")"
import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage docs/end.png

close_box "${players[1]}" Koniec
close_box "${players[0]}" Koniec
# The server listens again and the client comes back within its first pause.
sleep 3
say "$guest" "Rewanz!"
say "$host" "Dawaj, teraz ty zaczynasz"
sleep 0.5
import -window "$host" docs/evening.png
echo "wrote docs/window.png docs/game.png docs/end.png docs/evening.png"
