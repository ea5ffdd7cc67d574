# Sourced by run.sh and test.sh: installs the Debian packages the build needs that are missing.
# Usage: install_missing PACKAGE...

install_missing() {
    local missing=()
    local pkg
    for pkg in "$@"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# What building and running the game needs.
BUILD_PACKAGES=(cmake g++ make ninja-build qt6-base-dev libgl-dev libxcb1-dev fonts-liberation2 fonts-dejavu-core fontconfig
    libavahi-client-dev)
# The game's sounds: libcanberra's and libpulse's headers to build, the library and its PulseAudio
# backend to hear them (loaded when the first sound plays; without them the game is silent).
BUILD_PACKAGES+=(libcanberra-dev libpulse-dev libcanberra0 libcanberra-pulse)
# What the tests need besides: GoogleTest, a headless X server and the tools that drive it.
TEST_PACKAGES=(libgtest-dev xvfb xauth xdotool x11-utils imagemagick clang libclang-rt-14-dev valgrind clang-format git)
# The linker of the test programs, much quicker than GNU ld at linking them.
TEST_PACKAGES+=(lld)
# The desktop's validators, a window manager for the attention test, and the package tools.
TEST_PACKAGES+=(desktop-file-utils appstream man-db openbox dpkg-dev lintian file)
# A home router in network namespaces for the port mapping tests: its daemon and its plumbing.
TEST_PACKAGES+=(miniupnpd-nftables nftables iproute2)
# Two machines of a home network in namespaces, each with a system bus and an avahi-daemon, and the
# avahi tools that play the other machine's part.
TEST_PACKAGES+=(dbus avahi-daemon avahi-utils)
# A sound server of the tests' own with a null sink, and the recorder of what it plays.
TEST_PACKAGES+=(pulseaudio pulseaudio-utils)
# The window read as a screen reader reads it: the accessibility bus's launcher and registry, and
# AT-SPI's own client library that the tests read the bus through.
TEST_PACKAGES+=(at-spi2-core libatspi2.0-dev pkg-config)
