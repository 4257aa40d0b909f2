#!/usr/bin/env bash
# The Debian package of a build, with the window (telnet-test-utility) or without it
# (telnet-test-utility-headless): built with cpack into a temporary folder, Depends computed from
# the program's libraries and completed by hand, the other package conflicted with and replaced,
# no lintian error, warning or note, hardened as hardening-check sees it, installed with dpkg, the
# program run from its installed path (--version and a batch run to a modem on loopback), removed
# again with nothing left behind.
# Usage: deb_test.sh BUILD_DIR CPACK VERSION WINDOW(0|1)
set -euo pipefail
build=$1 cpack=$2 version=$3 window=$4
here=$(dirname "$0")
source "$here/helpers.sh"
packages=(telnet-test-utility telnet-test-utility-headless)

skip() { echo "SKIP: $*"; exit 77; }
[ "$(id -u)" -eq 0 ] || skip "installing a package with dpkg needs root"
command -v lintian >/dev/null || skip "lintian is missing"
command -v dpkg-shlibdeps >/dev/null || skip "dpkg-shlibdeps is missing (dpkg-dev)"
command -v hardening-check >/dev/null || skip "hardening-check is missing (devscripts)"
for package in "${packages[@]}"; do
  ! installed "$package" || skip "$package is already installed on this machine; the test leaves that copy alone"
done

out=$(mktemp -d)
on_machine=
cleanup() {
  [ -z "$on_machine" ] || dpkg -r "$on_machine" >/dev/null || true
  rm -rf "$out"
}
trap cleanup EXIT

"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$out" >/dev/null
deb=$(echo "$out"/*.deb)
[ -f "$deb" ] || { echo "cpack made no .deb"; exit 1; }
package=$(dpkg-deb -f "$deb" Package)
if [ "$window" = 1 ]; then
  expected=telnet-test-utility other=telnet-test-utility-headless
else
  expected=telnet-test-utility-headless other=telnet-test-utility
fi
[ "$package" = "$expected" ] || { echo "the package is $package, $expected expected"; exit 1; }

# Computed from the binary's libraries: Qt's and the C++ runtime's packages are there; and what
# no library names: the services database, and with the window Qt's platform plugins (and its
# Wayland plugin recommended). The package without the window needs no window system at all.
fields() { dpkg-deb -f "$deb" "$1"; }
depends=$(fields Depends)
echo "Depends: $depends"
needed=(libqt6core6 libstdc++6 libc6 netbase)
unwanted=()
gui=(libqt6widgets6 libqt6gui6 qt6-qpa-plugins libcanberra0 libasound2 libx11-6 libxcb1)
if [ "$window" = 1 ]; then
  needed+=(libqt6widgets6 qt6-qpa-plugins)
  [ "$(fields Recommends)" = qt6-wayland ] || { echo "Recommends: '$(fields Recommends)'"; exit 1; }
else
  unwanted=("${gui[@]}")
  [ -z "$(fields Recommends)" ] || { echo "Recommends: '$(fields Recommends)'"; exit 1; }
fi
for dependency in "${needed[@]}"; do
  grep -qw "$dependency" <<<"$depends" || { echo "Depends lacks $dependency"; exit 1; }
done
for dependency in "${unwanted[@]}"; do
  ! grep -qw "$dependency" <<<"$depends" || { echo "Depends names $dependency"; exit 1; }
done
# The two install the same command, man page and completion: each takes the other's place.
for field in Conflicts Replaces; do
  [ "$(fields $field)" = "$other" ] || { echo "$field: '$(fields $field)', $other expected"; exit 1; }
done
# Nothing made up: no placeholder address or homepage.
if dpkg-deb -I "$deb" control | grep -iE 'example\.(org|com|net)'; then
  echo "the control fields hold a placeholder (above)"
  exit 1
fi

# No error, warning or note: what lintian says that is not so is overridden in the package, each
# with its reason (docs/packaging.md lists them).
lintian -EvIL +pedantic --fail-on error,warning,info "$deb"

# Every part of the program was compiled with the hardening flags: debug information records
# each one's compiler options. (hardening-check below cannot see the control-flow protection.)
producers=$(readelf --debug-dump=info "$build/app/telnet-test-utility" 2>/dev/null |
  grep -A1 DW_AT_producer | grep -o 'GNU C.*' | sort -u || true)
[ -n "$producers" ] || { echo "no compiler options in the build's debug information"; exit 1; }
if grep -v -e '-fstack-clash-protection' <<<"$producers" || grep -v -e '-fcf-protection' <<<"$producers"; then
  echo "compiled without stack clash or control-flow protection (above)"
  exit 1
fi

on_machine=$package
dpkg -i "$deb" >/dev/null
binary=/usr/bin/telnet-test-utility
[ "$(command -v telnet-test-utility)" = "$binary" ] || { echo "telnet-test-utility is not on PATH in /usr/bin"; exit 1; }
[ -s /usr/share/man/man1/telnet-test-utility.1.gz ] || { echo "no man page installed"; exit 1; }
# PIE, stack protector, fortified functions, RELRO and BIND_NOW; stack clash protection it may
# find no probe to show ("unknown": a probe is made only for a frame larger than a page). Its
# control-flow check reads a mark that Debian 12's C library start files lack, so that no
# program linked on Debian 12 carries it (docs/packaging.md); the compiler options above stand in.
hardening-check --nocfprotection "$binary"
env -u DISPLAY -u WAYLAND_DISPLAY timeout 30 "$binary" --version | grep -F "$version"
batch_run_passes "$binary"

files=$(dpkg -L "$package" | while read -r path; do [ -d "$path" ] || echo "$path"; done)
dpkg -r "$package" >/dev/null
on_machine=
! installed "$package" || { echo "dpkg -r left $package installed"; exit 1; }
for path in $files; do
  [ ! -e "$path" ] || { echo "dpkg -r left $path behind"; exit 1; }
done
echo "$package: lintian-clean, hardened, installed, ran a batch test and was removed"
