#!/usr/bin/env bash
# The Debian package: built with cpack into a temporary folder, Depends computed from the
# program's libraries and completed by hand, no lintian error, warning or note, installed with
# dpkg, the program run from its installed path, removed again.
# Usage: deb_test.sh BUILD_DIR CPACK VERSION
set -euo pipefail
build=$1 cpack=$2 version=$3
package=telnet-test-utility

skip() { echo "SKIP: $*"; exit 77; }
[ "$(id -u)" -eq 0 ] || skip "installing a package with dpkg needs root"
command -v lintian >/dev/null || skip "lintian is missing"
command -v dpkg-shlibdeps >/dev/null || skip "dpkg-shlibdeps is missing (dpkg-dev)"
if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'ok installed'; then
  skip "$package is already installed on this machine; the test leaves that copy alone"
fi

out=$(mktemp -d)
installed=0
cleanup() {
  [ "$installed" = 0 ] || dpkg -r "$package" >/dev/null || true
  rm -rf "$out"
}
trap cleanup EXIT

"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$out" >/dev/null
deb=$(echo "$out"/*.deb)
[ -f "$deb" ] || { echo "cpack made no .deb"; exit 1; }

# Computed from the binary's libraries: Qt's and the C++ runtime's packages are there; and what
# no library names: Qt's platform plugins and the services database.
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for dependency in libqt6widgets6 libstdc++6 libc6 qt6-qpa-plugins netbase; do
  grep -qw "$dependency" <<<"$depends" || { echo "Depends lacks $dependency"; exit 1; }
done

# No error, warning or note: what lintian says that is not so is overridden in the package, each
# with its reason (docs/packaging.md lists them).
lintian -EvIL +pedantic --fail-on error,warning,info "$deb"

installed=1
dpkg -i "$deb" >/dev/null
[ "$(command -v "$package")" = "/usr/bin/$package" ] || { echo "$package is not on PATH in /usr/bin"; exit 1; }
env -u DISPLAY -u WAYLAND_DISPLAY timeout 30 "/usr/bin/$package" --version | grep -F "$version"
dpkg -r "$package" >/dev/null
installed=0
[ ! -e "/usr/bin/$package" ] || { echo "dpkg -r left /usr/bin/$package behind"; exit 1; }
