#!/usr/bin/env bash
# `cmake --install --strip` into a temporary DESTDIR, under a prefix of its own: every file a user
# gets lands under that prefix (the licence, the docs with every link working where they are
# installed, the completion, the man page with its sections), nothing names a made-up address,
# the desktop entry and the AppStream metadata validate, the installed program runs hardened, and
# the manifest removes what was installed.
# Usage: install_test.sh BUILD_DIR APP_ID VERSION HAS_MANPAGE(0|1) HARDENED(0|1)
set -euo pipefail
build=$1 id=$2 version=$3 has_manpage=$4 hardened=$5

skip() { echo "SKIP: $*"; exit 77; }
command -v desktop-file-validate >/dev/null || skip "desktop-file-validate is missing (desktop-file-utils)"
command -v appstreamcli >/dev/null || skip "appstreamcli is missing (appstream)"

dest=$(mktemp -d)
# The install rewrites the build folder's manifest: a user's own is put back afterwards.
manifest=$build/install_manifest.txt
[ ! -e "$manifest" ] || cp -p "$manifest" "$dest.manifest"
cleanup() {
  rm -rf "$dest"
  if [ -e "$dest.manifest" ]; then mv "$dest.manifest" "$manifest"; else rm -f "$manifest"; fi
}
trap cleanup EXIT
prefix=/opt/ttu-install-test
root=$dest$prefix
DESTDIR=$dest cmake --install "$build" --prefix "$prefix" --strip >/dev/null

doc=share/doc/telnet-test-utility
completion=share/bash-completion/completions/telnet-test-utility
expected=(
  bin/telnet-test-utility
  "share/applications/$id.desktop"
  "share/metainfo/$id.metainfo.xml"
  "share/icons/hicolor/scalable/apps/$id.svg"
  "$doc/copyright"
  "$doc/changelog.gz"
  "$doc/README.md"
  "$doc/user-guide.md"
  "$doc/command-line.md"
  "$doc/errors.md"
  "$doc/scripts.md"
  "$doc/screenshot.png"
  "$completion"
  share/zsh/vendor-completions/_telnet-test-utility
)
for size in 16 32 48 64 128 256; do
  expected+=("share/icons/hicolor/${size}x${size}/apps/$id.png")
done
for example in dial identity-and-signal registration router-login sms; do
  expected+=("$doc/examples/$example.tts")
done
[ "$has_manpage" = 1 ] && expected+=(share/man/man1/telnet-test-utility.1.gz)

status=0
for file in "${expected[@]}"; do
  [ -s "$root/$file" ] || { echo "missing: $prefix/$file"; status=1; }
done
# DESTDIR and the prefix are honoured: nothing lands anywhere else.
stray=$(find "$dest" -mindepth 1 -not -type d -not -path "$root/*")
[ -z "$stray" ] || { echo "installed outside $prefix: $stray"; status=1; }

# The licence, in the machine-readable form Debian reads, and in the metadata software centres read.
grep -qx 'License: MIT' "$root/$doc/copyright" || { echo "copyright names no MIT licence"; status=1; }
grep -q 'Permission is hereby granted' "$root/$doc/copyright" || { echo "copyright lacks the licence text"; status=1; }
grep -qF '<project_license>MIT</project_license>' "$root/share/metainfo/$id.metainfo.xml" ||
  { echo "the metadata's project_license is not MIT"; status=1; }
# The installed pages' links lead to installed pages and their headings.
python3 "$(dirname "$0")/doc_links.py" "$root/$doc" || { echo "broken links in $prefix/$doc (above)"; status=1; }
# Who ships it and where it lives are told truly or not at all: no placeholder address.
if grep -rlE 'example\.(org|com|net)' "$root"; then
  echo "placeholder addresses in the files above"
  status=1
fi

# One version: the changelog and the metadata's release say what --version says.
zcat "$root/$doc/changelog.gz" | sed -n 1p | grep -qF "($version)" || { echo "the changelog is not at $version"; status=1; }
grep -qF "<release version=\"$version\"" "$root/share/metainfo/$id.metainfo.xml" ||
  { echo "the metadata's release is not $version"; status=1; }

if [ "$has_manpage" = 1 ]; then
  page=$(zcat "$root/share/man/man1/telnet-test-utility.1.gz")
  for section in DESCRIPTION OPTIONS "EXIT STATUS" TRANSCRIPT ERRORS FILES EXAMPLES; do
    grep -qE "^\.SH \"?$section\"?$" <<<"$page" || { echo "the man page has no $section section"; status=1; }
  done
  # The rule for many hosts is a paragraph after the exit codes, not run into one code's text.
  sed -n '/^\.SH "EXIT STATUS"/,/^\.SH/p' <<<"$page" | grep -B1 '^With many hosts' | head -n 1 | grep -qx '\.PP' ||
    { echo "the man page's rule for many hosts is not a paragraph of its own"; status=1; }
  grep -qF "telnet-test-utility $version" <<<"$page" || { echo "the man page is not at $version"; status=1; }
fi

if [ "$hardened" = 1 ]; then
  binary=$root/bin/telnet-test-utility
  readelf -d "$binary" | grep -q BIND_NOW || { echo "no BIND_NOW: relocations stay writable"; status=1; }
  readelf -lW "$binary" | grep -q GNU_RELRO || { echo "no RELRO segment"; status=1; }
  symbols=$(readelf --dyn-syms -W "$binary")
  grep -q __stack_chk_fail <<<"$symbols" || { echo "no stack protector"; status=1; }
  grep -qE '__[a-z]+_chk@' <<<"$symbols" || { echo "no fortified functions"; status=1; }
fi

# bash completion, as bash-completion loads it, offers every option --help lists, each once.
if [ -r /usr/share/bash-completion/bash_completion ]; then
  offered=$(env -u DISPLAY -u WAYLAND_DISPLAY PATH="$root/bin:$PATH" bash -c '
    source /usr/share/bash-completion/bash_completion
    source "$1"
    COMP_WORDS=(telnet-test-utility --) COMP_CWORD=1 COMP_LINE="telnet-test-utility --"
    COMP_POINT=${#COMP_LINE}
    _telnet_test_utility telnet-test-utility -- telnet-test-utility
    printf "%s\n" "${COMPREPLY[@]}"' bash "$root/$completion")
  for option in $("$root/bin/telnet-test-utility" --help | grep -oE '^ +(-[a-z], )?--[a-z-]+' | grep -oE -- '--[a-z-]+'); do
    grep -qxF -- "$option" <<<"$offered" || { echo "bash completion does not offer $option"; status=1; }
  done
  twice=$(sort <<<"$offered" | uniq -d)
  [ -z "$twice" ] || { echo "bash completion offers more than once:" $twice; status=1; }
else
  echo "bash completion not checked: bash-completion is missing"
fi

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
# What README tells a user to uninstall with removes every file the install put there (the
# manifest names them without DESTDIR).
sed "s|^|$dest|" "$manifest" | xargs rm
left=$(find "$root" -mindepth 1 -not -type d)
[ -z "$left" ] || { echo "the manifest left files behind: $left"; status=1; }
exit $status
