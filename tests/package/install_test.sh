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

# Started on an X display, the installed program's window carries the icon in the window manager's
# icon property, in every size up to 128 px (Qt leaves larger ones out of the property). Nothing
# is typed or pressed: the program contacts no host.
window_icon_sizes() {
  local display pids=() window
  for display in $(seq $((500 + $$ % 400)) 999); do
    [ -e "/tmp/.X$display-lock" ] || [ -e "/tmp/.X11-unix/X$display" ] || break
  done
  Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp -noreset &>"$dest/xvfb.log" &
  pids+=($!)
  export DISPLAY=:$display
  for _ in $(seq 100); do xdotool getdisplaygeometry &>/dev/null && break; sleep 0.1; done
  HOME=$dest QT_QPA_PLATFORM=xcb "$root/bin/telnet-test-utility" &>"$dest/utility.log" &
  pids+=($!)
  window=$(timeout 20 xdotool search --sync --name '^Dulo Solmar Telnet Test Utility$' | head -n 1) &&
    xprop -id "$window" _NET_WM_ICON | grep -o 'Icon ([0-9]* x [0-9]*)' | sort -u
  kill "${pids[@]}" 2>/dev/null
  wait "${pids[@]}" 2>/dev/null || true
}
if command -v Xvfb >/dev/null && command -v xdotool >/dev/null && command -v xprop >/dev/null; then
  sizes=$(window_icon_sizes)
  for size in 16 32 48 64 128; do
    grep -qF "Icon ($size x $size)" <<<"$sizes" || { echo "the window's icon lacks $size px: $sizes"; status=1; }
  done
else
  echo "window icon not checked: Xvfb, xdotool or xprop (x11-utils) is missing"
fi
exit $status
