# Sourced by the scripts that need a display of their own: start_xserver SCREEN starts Xvfb on a
# free display (the server picks it and writes its number once it takes connections) and exports
# DISPLAY; stop_xserver ends it. SCREEN is as Xvfb takes it, such as 1280x1024x24.
xserver_pid=""

start_xserver() {
    local announced
    announced="$(mktemp)"
    # -noreset: otherwise the server starts afresh whenever its last client leaves, and a client
    # connecting in that moment is turned away.
    Xvfb -displayfd 3 -screen 0 "$1" -nolisten tcp -noreset 3>"$announced" 2>/dev/null &
    xserver_pid=$!
    for _ in $(seq 100); do
        [ -s "$announced" ] && break
        sleep 0.1
    done
    local number
    number="$(head -n1 "$announced")"
    rm -f "$announced"
    [ -n "$number" ] || { echo "the X server did not start" >&2; return 1; }
    export DISPLAY=":$number"
}

stop_xserver() {
    [ -n "$xserver_pid" ] && kill "$xserver_pid" 2>/dev/null || true
    xserver_pid=""
}
