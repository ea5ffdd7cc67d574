#!/usr/bin/env bash
# Installs a built tree into a scratch folder and checks what the desktop reads there with the
# desktop's own validators: the desktop entry, the AppStream metainfo and the manual pages.
# Usage: scripts/validate_install.sh [BUILD_DIR]   (default: build, as test.sh builds it)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"

prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

for entry in "$prefix"/share/applications/*.desktop; do
    desktop-file-validate "$entry"
done
for metainfo in "$prefix"/share/metainfo/*.metainfo.xml; do
    appstreamcli validate --no-net --pedantic "$metainfo"
done
# groff's warnings are what lintian reports about a manual page: none may remain.
for page in "$prefix"/share/man/man6/*.6.gz; do
    warnings="$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)"
    [ -z "$warnings" ] || { echo "$page: $warnings" >&2; exit 1; }
done
for size in 16 32 48 64 128 256; do
    [ -s "$prefix/share/icons/hicolor/${size}x${size}/apps/quirnel.png" ] || { echo "no ${size} px icon" >&2; exit 1; }
done
for sound in own-hit own-miss their-hit their-miss won lost chat; do
    [ -s "$prefix/share/quirnel/sounds/$sound.wav" ] || { echo "no sound $sound.wav" >&2; exit 1; }
done
echo "the installed desktop entry, metainfo, manual pages, icons and sounds are valid"
