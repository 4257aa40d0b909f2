#!/usr/bin/env bash
# Builds the utility without the window (batch mode only) in build-headless/, as a CI runner or a
# container with no window system would install it, and checks what such a machine relies on: the
# binary links no Qt Widgets, GUI or sound library, started without --batch it says so and ends
# with 69, and a batch run to a host on loopback passes.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/configure.sh build-headless -DTTU_WINDOW=OFF -DTTU_WERROR=ON -DTTU_BUILD_MANPAGE=OFF
cmake --build build-headless --parallel "$(nproc)"
binary=build-headless/app/telnet-test-utility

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

work=$(mktemp -d)
trap 'kill "$host" 2>/dev/null || true; rm -rf "$work"' EXIT
printf 'AT\n' >"$work/at.txt"
# A host on loopback that greets and answers OK, on a port that is free now.
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
(printf 'READY\r\nOK\r\n'; sleep 3) | nc -l 127.0.0.1 "$port" >/dev/null &
host=$!
for _ in $(seq 50); do ss -ltn | grep -q "127.0.0.1:$port " && break; sleep 0.1; done
out=$("$binary" --batch --host "127.0.0.1:$port" --file "$work/at.txt" --expect '^OK$' \
  --settle 200 2>"$work/err") || fail "batch run: exit $?: $(cat "$work/err")"
[ "$out" = $'READY\nOK' ] || fail "batch run printed '$out'"
[ "$(cat "$work/err")" = PASS ] || fail "batch run said '$(cat "$work/err")'"
echo "headless: $(basename "$binary") links no window library; a batch run passed" >&2
