#!/usr/bin/env bash
# The two packages take each other's place, as their Conflicts and Replaces say: with one
# installed, apt-get install of the other removes it and installs its own command in the same
# place (the window-less one links no window library, and its batch run to a modem on loopback
# passes); the way back is the same; and removing the last leaves neither command nor man page.
# Usage: swap_test.sh WINDOW_DEB HEADLESS_DEB
set -euo pipefail
window_deb=$(realpath "$1") headless_deb=$(realpath "$2")
source "$(dirname "$0")/helpers.sh"

skip() { echo "SKIP: $*"; exit 77; }
[ "$(id -u)" -eq 0 ] || skip "installing packages with apt-get needs root"
for package in telnet-test-utility telnet-test-utility-headless; do
  ! installed "$package" || skip "$package is already installed on this machine; the test leaves that copy alone"
done

work=$(mktemp -d)
cleanup() {
  for package in telnet-test-utility telnet-test-utility-headless; do
    ! installed "$package" || dpkg -r "$package" >/dev/null 2>&1 || true
  done
  rm -rf "$work"
}
trap cleanup EXIT
apt_offline "$work/apt"
binary=/usr/bin/telnet-test-utility

# apt-get install DEB: DEB's package is then the one installed, and the other is gone.
install_in_place() {
  local deb=$1 package other
  package=$(dpkg-deb -f "$deb" Package)
  other=telnet-test-utility
  [ "$package" = telnet-test-utility ] && other=telnet-test-utility-headless
  apt-get install "$deb" >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; exit 1; }
  installed "$package" || { echo "apt-get install $deb did not install $package"; exit 1; }
  ! installed "$other" || { echo "installing $package left $other installed"; exit 1; }
}

install_in_place "$window_deb"
ldd "$binary" | grep -q libQt6Widgets || { echo "$binary is not the window's"; exit 1; }
install_in_place "$headless_deb"
! ldd "$binary" | grep -q libQt6Widgets || { echo "$binary is still the window's"; exit 1; }
batch_run_passes "$binary"
install_in_place "$window_deb"
ldd "$binary" | grep -q libQt6Widgets || { echo "$binary is not the window's again"; exit 1; }
apt-get remove telnet-test-utility >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; exit 1; }
for path in "$binary" /usr/share/man/man1/telnet-test-utility.1.gz; do
  [ ! -e "$path" ] || { echo "removing the packages left $path"; exit 1; }
done
echo "the two packages took each other's place and were removed"
