#!/usr/bin/env bash
# Builds the game and the benchmark programs in a Release tree (build-bench/), measures each
# figure beside its floor in the same run, on private headless X servers, and prints a table:
# the median of the runs with their minimum and maximum, and the ratio of the medians.
# Every process it starts is ended when it exits; the whole run takes a few minutes.
#
#   bench/run.sh [startup] [games] [idle] [latency] [paint] [size]   (no argument: all of them)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh
install_missing "${BUILD_PACKAGES[@]}" xvfb xauth xdotool x11-utils libx11-dev libxtst-dev iproute2

BUILD=build-bench
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DQUIRNEL_TESTS=OFF -DQUIRNEL_BENCH=ON >/dev/null
cmake --build "$BUILD" -j"$(nproc)" --target bench >/dev/null

QUIRNEL=$PWD/$BUILD/quirnel
FLOOR=$PWD/$BUILD/bench/floor
WATCH=$PWD/$BUILD/bench/watch
PEER=$PWD/$BUILD/bench/peer
PAINT=$PWD/$BUILD/bench/paint_bench
RUNS=11            # start-up runs per side
IDLE_ROUNDS=10     # ten-second windows of the idle cost
LATENCY_ROUNDS=10  # shots each way

WORK=$(mktemp -d)
PIDS=()
cleanup() {
    local pid
    for pid in "${PIDS[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in "${PIDS[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The programs under test read no settings; Qt only wants somewhere private to keep its sockets.
export XDG_RUNTIME_DIR=$WORK/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
export QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY SESSION_MANAGER

SECTIONS=" ${*:-startup games idle latency paint size} "
want() { [[ $SECTIONS == *" $1 "* ]]; }

say() { echo "== $*" >&2; }

fail() {
    echo "bench: $*" >&2
    exit 1
}

# Starts a private X server (white root, so that an unpainted window is never black) and
# sets X_DISPLAY to its name.
start_x() {
    local file=$WORK/display.$RANDOM
    : >"$file"
    Xvfb -displayfd 3 -screen 0 1800x700x24 -nolisten tcp -wr 3>"$file" >/dev/null 2>&1 &
    PIDS+=($!)
    local i
    for i in $(seq 100); do
        [ -s "$file" ] && break
        sleep 0.1
    done
    [ -s "$file" ] || fail "Xvfb did not start"
    X_DISPLAY=":$(head -n1 "$file")"
}

# A TCP port nobody listens on.
free_port() {
    local port
    while :; do
        port=$((20000 + RANDOM % 10000))
        [ -z "$(ss -Htln "sport = :$port")" ] && break
    done
    echo "$port"
}

wait_listening() {
    local i
    for i in $(seq 100); do
        [ -n "$(ss -Htln "sport = :$1")" ] && return 0
        sleep 0.05
    done
    fail "nothing listens on port $1"
}

# Starts a program on a display and sets STARTED_PID, STARTED_WIN (its visible window) and
# STARTED_OUT (the file that holds what it prints).
STARTS=0
start_on() {
    local display=$1
    shift
    STARTS=$((STARTS + 1))
    STARTED_OUT=$WORK/out.$STARTS
    DISPLAY=$display "$@" >"$STARTED_OUT" 2>/dev/null &
    STARTED_PID=$!
    PIDS+=("$STARTED_PID")
    STARTED_WIN=$(DISPLAY=$display timeout 20 xdotool search --sync --all --onlyvisible --pid "$STARTED_PID" \
        --name '^Fenrak$' | head -n1) || fail "no window for $*"
    # Clicks that come before the window has painted may be lost.
    DISPLAY=$display "$WATCH" waitpix "$STARTED_WIN" 100 200 000000 20000 || fail "no paint from $*"
}

# Starts a game to the right of the window already on display $1, and sets STARTED_* for it.
start_game_beside() {
    start_on "$1" "$QUIRNEL"
    DISPLAY=$1 xdotool windowmove --sync "$STARTED_WIN" 900 0
    # The window below, uncovered, repaints before it takes clicks.
    sleep 0.5
}

# The game window's controls, in client pixels (dialog units times 1.5 and 1.625).
SERVER_RADIO=(30 58)
PORT_FIELD=(240 59)
CONNECT_BUTTON=(180 92)
FIRE_BUTTON=(618 534)
BANNER_PIXEL=(116 45)     # inside the banner's F, drawn while connected
mapfile -t FLEET < <("$PEER" --fleet)  # the cells the raw peer knows too

own_cell_x() { echo $((115 + 30 * ($1 % 10))); }
own_cell_y() { echo $((175 + 30 * ($1 / 10))); }

# The window at horizontal offset $2 on display $1 listens as the server on port $3.
listen_as_server() {
    local display=$1 x=$2 port=$3
    DISPLAY=$display xdotool mousemove $((x + SERVER_RADIO[0])) "${SERVER_RADIO[1]}" click 1 \
        mousemove $((x + PORT_FIELD[0])) "${PORT_FIELD[1]}" click 1 key ctrl+a type "$port"
    DISPLAY=$display xdotool mousemove $((x + CONNECT_BUTTON[0])) "${CONNECT_BUTTON[1]}" click 1
    wait_listening "$port"
}

connect_as_client() {
    local display=$1 x=$2 port=$3
    DISPLAY=$display xdotool mousemove $((x + PORT_FIELD[0])) "${PORT_FIELD[1]}" click 1 key ctrl+a type "$port"
    DISPLAY=$display xdotool mousemove $((x + CONNECT_BUTTON[0])) "${CONNECT_BUTTON[1]}" click 1
}

wait_connected() {
    DISPLAY=$1 "$WATCH" waitpix "$2" "${BANNER_PIXEL[@]}" 000000 10000 || fail "no connection shown"
}

# The game window $2 (at the left of display $1) listens on a fresh port and a raw peer in mode
# $3 connects to it; sets PEER_PID and PEER_OUT (the file that holds what the peer prints).
connect_peer() {
    local display=$1 win=$2 mode=$3 port
    port=$(free_port)
    listen_as_server "$display" 0 "$port"
    PEER_OUT=$WORK/peer.$port
    "$PEER" "$port" "$mode" >"$PEER_OUT" &
    PEER_PID=$!
    PIDS+=("$PEER_PID")
    wait_connected "$display" "$win"
}

# Dismisses the box titled $2 with Enter once it opens. The box is given the focus first:
# Enter must never reach the main window, where it would close the program.
dismiss() {
    local display=$1 title=$2 box i
    box=$(DISPLAY=$display timeout 20 xdotool search --sync --onlyvisible --name "^$title\$" | head -n1) || true
    [ -n "$box" ] || fail "no box $title"
    for i in $(seq 20); do
        if DISPLAY=$display timeout 5 xdotool windowfocus --sync "$box" 2>/dev/null; then
            DISPLAY=$display xdotool key Return
        fi
        sleep 0.1
        DISPLAY=$display xdotool search --onlyvisible --name "^$title\$" >/dev/null 2>&1 || return 0
    done
    fail "the box $title stays open"
}

# Places the fleet by clicks on the own board of the window at offset $2, then dismisses the
# completion box.
place_fleet() {
    local display=$1 x=$2 cell
    local args=()
    for cell in "${FLEET[@]}"; do
        args+=(mousemove $((x + $(own_cell_x "$cell"))) "$(own_cell_y "$cell")" click 1)
    done
    DISPLAY=$display xdotool "${args[@]}"
    dismiss "$display" Informacja
}

# Resident and proportional set size of a process, in kB.
memory() {
    echo "$(awk '/^VmRSS:/ {print $2}' "/proc/$1/status") $(awk '/^Pss:/ {print $2}' "/proc/$1/smaps_rollup")"
}

# CPU time of a process (utime + stime, all its threads, in clock ticks).
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

# One line per thread: its id, context switches (voluntary and not) and time on a CPU in ns.
# A thread that ends while it is read is left out.
task_sample() {
    local task switches ns
    for task in /proc/"$1"/task/*; do
        switches=$(awk '/ctxt_switches/ {n += $2} END {print n}' "$task/status" 2>/dev/null) || continue
        ns=$(cut -d' ' -f1 "$task/schedstat" 2>/dev/null) || continue
        [ -n "$switches" ] && [ -n "$ns" ] && echo "${task##*/} $switches $ns"
    done
    return 0
}

# The growth of column $3 between two samples. Threads come and go (Qt's pool lets idle
# threads end): a thread new in the second sample counts from zero, one that ended is left out.
sample_delta() {
    awk -v c="$3" 'NR == FNR {before[$1] = $c; next} {d += $c - before[$1]} END {print d + 0}' "$1" "$2"
}

# Median, minimum and maximum of the numbers on standard input.
stats() {
    sort -g | awk '{v[NR] = $1}
        END {
            if (NR == 0) {print "- - -"; exit}
            m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
            print m, v[1], v[NR]
        }'
}

ROWS=()
NOTES=()
# One line of the table: name, divisor for the unit shown, file of the game's samples, file of
# the floor's samples (or -), target.
row() {
    local name=$1 scale=$2 product=$3 floor=$4 target=$5
    local p f ratio
    read -r pm pn px < <(stats <"$product")
    p=$(awk -v m="$pm" -v n="$pn" -v x="$px" -v s="$scale" 'BEGIN {printf "%.1f [%.1f..%.1f]", m / s, n / s, x / s}')
    if [ "$floor" = - ]; then
        f="-"
        ratio="-"
    else
        read -r fm fn fx < <(stats <"$floor")
        f=$(awk -v m="$fm" -v n="$fn" -v x="$fx" -v s="$scale" 'BEGIN {printf "%.1f [%.1f..%.1f]", m / s, n / s, x / s}')
        ratio=$(awk -v a="$pm" -v b="$fm" 'BEGIN {if (b > 0) printf "%.2f", a / b; else print "-"}')
    fi
    ROWS+=("$(printf '%-44s %-4s %-26s %-26s %-6s %s' "$name" "$(wc -l <"$product")" "$p" "$f" "$ratio" "$target")")
}

column_of() { awk -v c="$2" '{print $c}' "$1"; }

##### 1. Start-up, idle memory, shared libraries
if want startup; then
    say "start-up: $RUNS runs each of the game and the floor"
    start_x
    D_START=$X_DISPLAY
    for i in $(seq "$RUNS"); do
        DISPLAY=$D_START "$WATCH" start 100 200 3000 "$QUIRNEL" >>"$WORK/start.game" || fail "start-up of the game"
        DISPLAY=$D_START "$WATCH" start 100 200 3000 "$FLOOR" >>"$WORK/start.floor" || fail "start-up of the floor"
    done
    for side in game floor; do
        column_of "$WORK/start.$side" 2 >"$WORK/map.$side"
        column_of "$WORK/start.$side" 3 >"$WORK/paint.$side"
        column_of "$WORK/start.$side" 4 >"$WORK/rss.$side"
        column_of "$WORK/start.$side" 5 >"$WORK/pss.$side"
        column_of "$WORK/start.$side" 6 >"$WORK/libs.$side"
    done
    row "start-up: exec to window mapped (ms)" 1000 "$WORK/map.game" "$WORK/map.floor" ""
    row "start-up: exec to first paint (ms)" 1000 "$WORK/paint.game" "$WORK/paint.floor" "<= 1.25"
    row "idle 3 s after first paint: RSS (MiB)" 1024 "$WORK/rss.game" "$WORK/rss.floor" "<= 1.15"
    row "idle 3 s after first paint: PSS (MiB)" 1024 "$WORK/pss.game" "$WORK/pss.floor" "<= 1.15"
    row "shared libraries mapped" 1 "$WORK/libs.game" "$WORK/libs.floor" ""
fi

##### 2. Memory over ten whole games against a raw peer
if want games; then
    say "memory: ten whole games against the raw peer"
    start_x
    D_GAMES=$X_DISPLAY
    start_on "$D_GAMES" "$QUIRNEL"
    GAME_PID=$STARTED_PID
    GAME_WIN=$STARTED_WIN
    sleep 3
    memory "$GAME_PID" >"$WORK/games.mem"
    for g in $(seq 10); do
        connect_peer "$D_GAMES" "$GAME_WIN" win
        place_fleet "$D_GAMES" 0
        dismiss "$D_GAMES" Koniec
        timeout 20 tail --pid="$PEER_PID" -f /dev/null || fail "the peer's game did not end"
        grep -q closed "$PEER_OUT" || fail "game $g did not end"
        sleep 0.5
        memory "$GAME_PID" >>"$WORK/games.mem"
    done
    kill "$GAME_PID"
    # Growth per game: the difference between the figures after one game and after the one
    # before. The first game also loads what any first game needs, so it stands apart.
    awk 'NR == 2 {print $1 - rss} {rss = $1}' "$WORK/games.mem" >"$WORK/first.rss"
    awk 'NR > 2 {print $1 - rss} {rss = $1}' "$WORK/games.mem" >"$WORK/growth.rss"
    awk 'NR > 2 {print $2 - pss} {pss = $2}' "$WORK/games.mem" >"$WORK/growth.pss"
    row "growth over the first game: RSS (kB)" 1 "$WORK/first.rss" - ""
    row "growth per game, games 2-10: RSS (kB)" 1 "$WORK/growth.rss" - ""
    row "growth per game, games 2-10: PSS (kB)" 1 "$WORK/growth.pss" - ""
    NOTES+=("RSS/PSS in kB at rest and after each game: $(awk '{printf "%s%s/%s", (NR > 1 ? " " : ""), $1, $2}' \
        "$WORK/games.mem")")
fi

##### 3. Idle cost: each process on a display of its own, with its window focused
if want idle; then
    say "idle cost: $IDLE_ROUNDS windows of ten seconds"
    declare -A IDLE_PID
    start_x
    start_on "$X_DISPLAY" "$FLOOR"
    IDLE_PID[floor]=$STARTED_PID
    DISPLAY=$X_DISPLAY xdotool windowfocus "$STARTED_WIN"

    start_x
    start_on "$X_DISPLAY" "$QUIRNEL"
    IDLE_PID[idle]=$STARTED_PID
    DISPLAY=$X_DISPLAY xdotool windowfocus "$STARTED_WIN"

    start_x
    start_on "$X_DISPLAY" "$QUIRNEL"
    IDLE_PID[listening]=$STARTED_PID
    listen_as_server "$X_DISPLAY" 0 "$(free_port)"

    start_x
    start_on "$X_DISPLAY" "$QUIRNEL"
    IDLE_PID[connected]=$STARTED_PID
    connect_peer "$X_DISPLAY" "$STARTED_WIN" hold

    # In a battle, waiting for the opponent: fleets exchanged, and this side's shot missed.
    start_x
    start_on "$X_DISPLAY" "$QUIRNEL"
    IDLE_PID[battle]=$STARTED_PID
    connect_peer "$X_DISPLAY" "$STARTED_WIN" fleet
    place_fleet "$X_DISPLAY" 0
    sleep 0.3
    DISPLAY=$X_DISPLAY xdotool mousemove 785 445 click 1 sleep 0.2 mousemove "${FIRE_BUTTON[@]}" click 1
    DISPLAY=$X_DISPLAY "$WATCH" waitpix "$STARTED_WIN" 785 445 ffffff 5000 || fail "the shot was not marked"

    STATES=(idle listening connected battle floor)
    sleep 2
    declare -A TICKS
    for s in "${STATES[@]}"; do
        TICKS[$s]=$(cpu_ticks "${IDLE_PID[$s]}")
        task_sample "${IDLE_PID[$s]}" >"$WORK/tasks.$s"
    done
    for r in $(seq "$IDLE_ROUNDS"); do
        sleep 10
        for s in "${STATES[@]}"; do
            t=$(cpu_ticks "${IDLE_PID[$s]}")
            echo $(((t - TICKS[$s]) * 1000 / $(getconf CLK_TCK))) >>"$WORK/cpu.$s"
            TICKS[$s]=$t
            task_sample "${IDLE_PID[$s]}" >"$WORK/tasks.$s.now"
            sample_delta "$WORK/tasks.$s" "$WORK/tasks.$s.now" 2 >>"$WORK/wake.$s"
            sample_delta "$WORK/tasks.$s" "$WORK/tasks.$s.now" 3 >>"$WORK/ns.$s"
            mv "$WORK/tasks.$s.now" "$WORK/tasks.$s"
        done
    done
    for s in "${STATES[@]}"; do
        kill "${IDLE_PID[$s]}"
    done
    for s in idle listening connected battle; do
        row "CPU per 10 s, $s (ms, utime+stime)" 1 "$WORK/cpu.$s" "$WORK/cpu.floor" "<= 1.00"
    done
    for s in idle listening connected battle; do
        row "CPU per 10 s, $s (ms, schedstat)" 1000000 "$WORK/ns.$s" "$WORK/ns.floor" "<= 1.00"
    done
    for s in idle listening connected battle; do
        row "wake-ups per 10 s, $s" 1 "$WORK/wake.$s" "$WORK/wake.floor" "<= 1.00"
    done
fi

##### 4. Latency: fire button to the opponent's repaint, beside bytes to the floor's repaint
if want latency; then
    say "latency: $LATENCY_ROUNDS shots each way between two games, $LATENCY_ROUNDS from a raw peer," \
        "$((3 * LATENCY_ROUNDS)) to the floor"
    # The floor, and a game that a raw peer will shoot at, side by side on one display.
    start_x
    D_FLOOR=$X_DISPLAY
    start_on "$D_FLOOR" "$FLOOR" --battle --listen 0
    FLOOR_PID=$STARTED_PID
    FLOOR_WIN=$STARTED_WIN
    FLOOR_PORT=$(awk '/^port/ {print $2}' "$STARTED_OUT")
    [ -n "$FLOOR_PORT" ] || fail "the floor did not listen"
    start_game_beside "$D_FLOOR"
    RAW_PID=$STARTED_PID
    RAW_WIN=$STARTED_WIN
    RAW_PORT=$(free_port)
    listen_as_server "$D_FLOOR" 900 "$RAW_PORT"

    # Two games on one display, connected, fleets placed.
    start_x
    D_PAIR=$X_DISPLAY
    start_on "$D_PAIR" "$QUIRNEL"
    SERVER_PID=$STARTED_PID
    SERVER_WIN=$STARTED_WIN
    start_game_beside "$D_PAIR"
    CLIENT_PID=$STARTED_PID
    CLIENT_WIN=$STARTED_WIN
    port=$(free_port)
    listen_as_server "$D_PAIR" 0 "$port"
    connect_as_client "$D_PAIR" 900 "$port"
    wait_connected "$D_PAIR" "$SERVER_WIN"
    wait_connected "$D_PAIR" "$CLIENT_WIN"
    place_fleet "$D_PAIR" 0
    place_fleet "$D_PAIR" 900
    sleep 0.5

    # Every shot goes to row 10, where no ship stands, so each message is six bytes and each
    # mark is a miss: a white ellipse in the middle of the cell. The floor marks a cell on
    # its first shot and clears it on the next, through the same repaint.
    letters=(A B C D E F G H I J)
    for k in $(seq 0 $((LATENCY_ROUNDS - 1))); do
        x=$((115 + 30 * k))
        shot="000${letters[$k]}10"
        DISPLAY=$D_PAIR "$WATCH" fire $((515 + 30 * k)) 445 "${FIRE_BUTTON[@]}" "$CLIENT_WIN" "$x" 445 ffffff 5000 \
            >>"$WORK/latency.game" || fail "the server's shot $k was not shown"
        DISPLAY=$D_FLOOR "$WATCH" send 5000 "$FLOOR_PORT" "$FLOOR_WIN" "$x" 445 ffffff "$shot" \
            >>"$WORK/latency.floor" || fail "the floor's mark $k was not shown"
        DISPLAY=$D_PAIR "$WATCH" fire $((900 + 515 + 30 * k)) 445 $((900 + FIRE_BUTTON[0])) "${FIRE_BUTTON[1]}" \
            "$SERVER_WIN" "$x" 445 ffffff 5000 >>"$WORK/latency.game" || fail "the client's shot $k was not shown"
        DISPLAY=$D_FLOOR "$WATCH" send 5000 "$FLOOR_PORT" "$FLOOR_WIN" "$x" 445 c0c0c0 "$shot" \
            >>"$WORK/latency.floor" || fail "the floor's mark $k was not cleared"
    done
    kill "$SERVER_PID" "$CLIENT_PID"

    # The receiving side alone, measured as the floor is: the watcher connects to the game as
    # a raw peer and writes each shot's six bytes itself, taking turns with the floor.
    shots=()
    for k in $(seq 0 $((LATENCY_ROUNDS - 1))); do
        x=$((115 + 30 * k))
        shots+=("$RAW_PORT" "$RAW_WIN" "$x" 445 ffffff "000${letters[$k]}10")
        shots+=("$FLOOR_PORT" "$FLOOR_WIN" "$x" 445 ffffff "000${letters[$k]}10")
    done
    DISPLAY=$D_FLOOR "$WATCH" send 5000 "${shots[@]}" >"$WORK/latency.raw" || fail "a raw peer's shot was not shown"
    kill "$RAW_PID" "$FLOOR_PID"

    column_of "$WORK/latency.game" 2 >"$WORK/latency.game.us"
    column_of "$WORK/latency.floor" 2 >"$WORK/latency.floor.us"
    awk -v p="$RAW_PORT" '$3 == p {print $2}' "$WORK/latency.raw" >"$WORK/latency.raw.us"
    awk -v p="$FLOOR_PORT" '$3 == p {print $2}' "$WORK/latency.raw" >"$WORK/latency.rawfloor.us"
    row "latency: fire to opponent's repaint (ms)" 1000 "$WORK/latency.game.us" "$WORK/latency.floor.us" "<= 1.50"
    row "latency: 6 bytes to the repaint (ms)" 1000 "$WORK/latency.raw.us" "$WORK/latency.rawfloor.us" ""
fi

##### 5. One full paint
if want paint; then
    say "paint: one full paint, offscreen"
    QT_QPA_PLATFORM=offscreen "$PAINT" >"$WORK/paint.out" 2>/dev/null
    awk '$2 == "product" {for (i = 3; i <= NF; i++) print $i}' "$WORK/paint.out" >"$WORK/fullpaint.game"
    awk '$2 == "floor" {for (i = 3; i <= NF; i++) print $i}' "$WORK/paint.out" >"$WORK/fullpaint.floor"
    row "one full paint, offscreen (us)" 1 "$WORK/fullpaint.game" "$WORK/fullpaint.floor" ""
fi

##### 6. Binary size and shared libraries
if want size; then
    stat -c %s "$QUIRNEL" >"$WORK/size.game"
    stat -c %s "$FLOOR" >"$WORK/size.floor"
    row "binary size (KiB)" 1024 "$WORK/size.game" "$WORK/size.floor" ""
fi

##### The table
echo
echo "Machine: $(awk -F': ' '/^model name/ {print $2; exit}' /proc/cpuinfo), $(nproc) cores," \
    "$(awk '/^MemTotal/ {printf "%.1f GiB", $2 / 1048576}' /proc/meminfo)," \
    "$(. /etc/os-release && echo "$PRETTY_NAME"), Qt $(dpkg-query -W -f='${Version}' libqt6core6 2>/dev/null)," \
    "load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "Tree: $(git describe --always --dirty 2>/dev/null || echo "not a git checkout")"
printf '%-44s %-4s %-26s %-26s %-6s %s\n' "figure" "runs" "game: median [min..max]" "floor: median [min..max]" \
    "ratio" "target"
printf '%s\n' "${ROWS[@]}"
[ ${#NOTES[@]} -eq 0 ] || printf '%s\n' "${NOTES[@]}"
