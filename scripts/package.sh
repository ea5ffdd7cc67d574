#!/usr/bin/env bash
# Builds the Debian package: a release build with Debian's own build flags (hardening included),
# laid out as Debian lays out its games (/usr, the programs in /usr/games), packed by CPack with
# the dependencies dpkg-shlibdeps finds, and checked by lintian, which must report no error and no
# warning. Prints the package's path on its last line.
# Usage: scripts/package.sh [BUILD_DIR]   (default: build-package)
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${1:-build-package}"

export DEB_BUILD_MAINT_OPTIONS="hardening=+all"
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DQUIRNEL_TESTS=OFF \
    -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_INSTALL_BINDIR=games \
    -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
    -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >/dev/null
cmake --build "$dir" -j"$(nproc)" >/dev/null
rm -f "$dir"/quirnel_*.deb
(cd "$dir" && cpack -G DEB >/dev/null)
deb="$(ls "$dir"/quirnel_*.deb)"
lintian --fail-on error,warning --display-info "$deb" >&2
echo "$deb"
