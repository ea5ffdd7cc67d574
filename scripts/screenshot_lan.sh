#!/usr/bin/env bash
# Makes the README's picture of the host field's list, docs/lan.png, from the real program on a
# headless X server. The window runs on a machine of the script's own, made of namespaces: a
# network of one veth pair with both ends inside it, a system bus and an avahi-daemon that no
# other program meets, and avahi-publish announcing three games as three other machines on a home
# network would. Nothing of it is seen outside, and all of it ends with the script. Needs root.
# Usage: scripts/screenshot_lan.sh [PROGRAM]   (default: build/quirnel, as test.sh builds it)
set -euo pipefail
cd "$(dirname "$0")/.."
program="$(realpath "${1:-build/quirnel}")"

[ "$(id -u)" -eq 0 ] || { echo "screenshot_lan: needs root for its namespaces" >&2; exit 1; }
for tool in Xvfb xdotool import unshare dbus-daemon avahi-daemon avahi-publish avahi-browse; do
    command -v "$tool" >/dev/null || { echo "$tool is missing (see TEST_PACKAGES in scripts/setup.sh)" >&2; exit 1; }
done
[ -x "$program" ] || { echo "no program at $program: build it first" >&2; exit 1; }

# Once more inside network, mount and process namespaces of its own: when the script ends, the
# kernel ends every process it started there, the daemons that went to the background included.
if [ "${QUIRNEL_SCREENSHOT_MACHINE:-}" != 1 ]; then
    exec unshare --net --mount --pid --fork --mount-proc --kill-child \
        env QUIRNEL_SCREENSHOT_MACHINE=1 "$0" "$program"
fi

fail() { echo "screenshot_lan: $*" >&2; exit 1; }
mount --make-rprivate /
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
mount -t tmpfs tmpfs /run
mkdir -p /run/dbus /run/avahi-daemon "$scratch/services" "$scratch/config"
mount --bind "$scratch/services" /etc/avahi/services

ip link set lo up
ip link add home0 type veth peer name home1
ip link set home1 up
ip link set home0 up
ip addr add 192.168.7.20/24 dev home0

cat >"$scratch/bus.conf" <<'EOF'
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=/run/dbus/system_bus_socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_type="method_call"/>
    <allow send_type="signal"/>
    <allow send_type="method_return"/>
    <allow send_type="error"/>
    <allow receive_type="method_call"/>
    <allow receive_type="signal"/>
    <allow receive_type="method_return"/>
    <allow receive_type="error"/>
  </policy>
</busconfig>
EOF
dbus-daemon --config-file="$scratch/bus.conf" --fork --nopidfile
export DBUS_SYSTEM_BUS_ADDRESS=unix:path=/run/dbus/system_bus_socket
printf '[server]\nhost-name=laptopie\nallow-interfaces=home0\n[publish]\npublish-hinfo=no\npublish-workstation=no\n' \
    >"$scratch/avahi.conf"
avahi-daemon --no-drop-root --no-chroot --no-rlimits -f "$scratch/avahi.conf" -D
for _ in $(seq 100); do
    avahi-daemon --check 2>/dev/null && break
    sleep 0.1
done
avahi-daemon --check 2>/dev/null || fail "avahi-daemon did not start"

# Three games as three other machines would announce them, each at an address of its own (a host
# record of a machine's name, and the game on that host), as the list's rows show them.
games=("Zosia na stacji|stacja|192.168.7.31" "Komputer (hard) na serwerek|serwerek|192.168.7.32"
    "Bartek na netbooku|netbook|192.168.7.33")
for game in "${games[@]}"; do
    IFS='|' read -r name host address <<<"$game"
    avahi-publish -a -R "$host.local" "$address" >/dev/null 2>&1 &
    avahi-publish -s -H "$host.local" "$name" _quirnel._tcp 4000 >/dev/null 2>&1 &
done
for _ in $(seq 100); do
    [ "$(avahi-browse -tp _quirnel._tcp 2>/dev/null | grep -c '^+')" -ge "${#games[@]}" ] && break
    sleep 0.1
done

source scripts/xserver.sh
start_xserver 1000x700x24
export QT_QPA_PLATFORM=xcb XDG_CONFIG_HOME="$scratch/config"
"$program" --no-port-mapping >/dev/null 2>&1 &
window="$(timeout 20 xdotool search --all --sync --onlyvisible --pid "$!" --name '^Fenrak$' | head -n1)"
[ -n "$window" ] || fail "the window Fenrak did not appear"
# The list fills a moment after the window opens.
sleep 3
# The host field's arrow: the field spans 141 to 262 dialog units across, 13 to 26 down.
xdotool mousemove --window "$window" 383 31 click 1
sleep 1
eval "$(xdotool getwindowgeometry --shell "$window")"
mkdir -p docs
import -window root -crop "${WIDTH}x200+${X}+${Y}" +repage docs/lan.png
stop_xserver
echo "wrote docs/lan.png"
