#!/usr/bin/env bash
# Builds the utility without the window (batch mode only) in build-headless/, as a CI runner or a
# container with no window system would install it, and checks what such a machine relies on: the
# binary links no Qt Widgets, GUI or sound library, started without --batch it says so and ends
# with 69, and a batch run to a host on loopback passes. Then its package,
# telnet-test-utility-headless (build-headless/telnet-test-utility-headless_VERSION_ARCH.deb):
# as root, the package test of the window's package runs on it (lintian, hardening-check, install,
# a batch run, removal), and when build/ is configured too, the two packages take each other's
# place (tests/package/swap_test.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/configure.sh build-headless -DTTU_WINDOW=OFF -DTTU_WERROR=ON
cmake --build build-headless --parallel "$(nproc)"
binary=build-headless/app/telnet-test-utility
source tests/package/helpers.sh

fail() { echo "headless: $*" >&2; exit 1; }

if ldd "$binary" | grep -E 'libQt6(Widgets|Gui|XcbQpa)|libX11|libxcb|libGL|libcanberra|libasound'; then
  fail "the window-less binary links a window or sound library (above)"
fi
ldd "$binary" | grep -q libQt6Core || fail "the binary does not link Qt Core: is this the right file?"

set +e
message=$("$binary" 2>&1 >/dev/null)
code=$?
set -e
[ "$code" -eq 69 ] || fail "without --batch: exit $code, 69 expected"
[[ $message == *"--batch runs without one"* ]] || fail "without --batch: '$message'"
batch_run_passes "$binary" || fail "the batch run failed (above)"
echo "headless: $(basename "$binary") links no window library; a batch run passed" >&2

cmake --build build-headless --target deb >/dev/null
headless_deb=$(echo build-headless/telnet-test-utility-headless_*.deb)
version=$(dpkg-deb -f "$headless_deb" Version)
# A package test that cannot run here (not root, a copy installed already) says why and is passed
# over, as CTest passes over a skipped test.
package_test() {
  local code=0
  "$@" || code=$?
  [ "$code" -eq 0 ] || [ "$code" -eq 77 ] || fail "$(basename "$1") failed (above)"
}
package_test tests/package/deb_test.sh build-headless cpack "$version" 0
if [ -f build/CPackConfig.cmake ]; then
  cmake --build build --target deb >/dev/null
  package_test tests/package/swap_test.sh build/telnet-test-utility_"$version"_*.deb "$headless_deb"
else
  echo "headless: no build/ to make the window's package in: the two packages were not swapped" >&2
fi
