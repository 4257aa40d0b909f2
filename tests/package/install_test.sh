#!/usr/bin/env bash
# `cmake --install` into a temporary DESTDIR, under a prefix of its own: every file a user gets
# lands under that prefix, the desktop entry and the AppStream metadata validate, and the installed
# program runs.
# Usage: install_test.sh BUILD_DIR APP_ID VERSION HAS_MANPAGE(0|1)
set -euo pipefail
build=$1 id=$2 version=$3 has_manpage=$4

skip() { echo "SKIP: $*"; exit 77; }
command -v desktop-file-validate >/dev/null || skip "desktop-file-validate is missing (desktop-file-utils)"
command -v appstreamcli >/dev/null || skip "appstreamcli is missing (appstream)"

dest=$(mktemp -d)
trap 'rm -rf "$dest"' EXIT
prefix=/opt/ttu-install-test
root=$dest$prefix
DESTDIR=$dest cmake --install "$build" --prefix "$prefix" >/dev/null

expected=(
  bin/telnet-test-utility
  "share/applications/$id.desktop"
  "share/metainfo/$id.metainfo.xml"
  "share/icons/hicolor/scalable/apps/$id.svg"
  share/doc/telnet-test-utility/copyright
  share/doc/telnet-test-utility/changelog.gz
)
for size in 16 32 48 64 128 256; do
  expected+=("share/icons/hicolor/${size}x${size}/apps/$id.png")
done
[ "$has_manpage" = 1 ] && expected+=(share/man/man1/telnet-test-utility.1.gz)

status=0
for file in "${expected[@]}"; do
  [ -s "$root/$file" ] || { echo "missing: $prefix/$file"; status=1; }
done
# DESTDIR and the prefix are honoured: nothing lands anywhere else.
stray=$(find "$dest" -mindepth 1 -not -type d -not -path "$root/*")
[ -z "$stray" ] || { echo "installed outside $prefix: $stray"; status=1; }

desktop-file-validate "$root/share/applications/$id.desktop" || status=1
appstreamcli validate --no-net "$root/share/metainfo/$id.metainfo.xml" || status=1

# The installed program answers --version without a display, whatever the environment offers.
out=$(env -u DISPLAY -u WAYLAND_DISPLAY timeout 30 "$root/bin/telnet-test-utility" --version) || {
  echo "the installed program's --version failed ($?)"
  status=1
}
grep -qF "$version" <<<"$out" || { echo "--version printed no $version: $out"; status=1; }
exit $status
