#!/usr/bin/env bash
# Remakes docs/screenshot.png: the utility's window after a test script's run against a scripted
# modem that failed at one step (the modem is not registered on the network).
#
# Everything runs in a private network namespace made for the purpose (so it needs root): a
# scripted modem behind busybox telnetd on the namespace's own loopback port 23, a virtual X
# display (Xvfb), and the utility with the test script chosen (--file), driven with xdotool as an
# operator drives it: the Modem IP, then Enter, which presses RUN. Nothing outside the namespace
# is ever contacted.
set -euo pipefail
cd "$(dirname "$0")/.."
[ "$(id -u)" -eq 0 ] || { echo "screenshot.sh needs root (it makes a network namespace)" >&2; exit 1; }
./scripts/setup.sh
[ -f build/build.ninja ] || { echo "no build/ yet: run ./scripts/test.sh or ./scripts/run.sh first" >&2; exit 1; }
cmake --build build --target telnet-test-utility >/dev/null

title="Dulo Solmar Telnet Test Utility"
ns=ttu-screenshot-$$
display=:$((100 + $$ % 400))
work=$(mktemp -d /tmp/ttu.XXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  ip netns del "$ns" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The modem: answers each command line the way a modem in command mode does. The terminal that
# telnetd gives it echoes each command first.
cat >"$work/modem.sh" <<'MODEM'
#!/bin/sh
printf 'TTU-M56 test modem ready\n'
while IFS= read -r command; do
  case "$command" in
    AT) echo OK ;;
    ATI) echo 'TTU-M56 V.92 data/fax modem'; echo OK ;;
    ATI3) echo 'Firmware 2.1.7 (build 2026-11-30)'; echo OK ;;
    AT+CSQ) echo '+CSQ: 21,0'; echo OK ;;
    AT+CREG?) echo '+CREG: 0,2'; echo OK ;;
    ATZ) echo OK ;;
    *) echo ERROR ;;
  esac
done
MODEM
chmod +x "$work/modem.sh"
cat >"$work/modem-check.tts" <<'SCRIPT'
# The modem answers, says what it is, has a signal and is registered.
AT
< OK
ATI
< /TTU-M56 (?<model>\S+)/
< OK
AT+CSQ
< /\+CSQ: (?<rssi>\d+),/
< OK
AT+CREG?
<2s /\+CREG: 0,[15]/
ATZ
< OK
SCRIPT

ip netns add "$ns"
ip -n "$ns" link set lo up
# Background programs start with `ip netns exec` itself, so that $! is theirs and not a subshell's.
ip netns exec "$ns" busybox telnetd -F -p 23 -l "$work/modem.sh" &>"$work/telnetd.log" &
pids+=($!)
ip netns exec "$ns" Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp -noreset &>"$work/xvfb.log" &
pids+=($!)
in_ns() { ip netns exec "$ns" "$@"; }
export DISPLAY=$display
for _ in $(seq 100); do in_ns xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done

mkdir -p "$work/home" "$work/runtime"
chmod 700 "$work/runtime"
ip netns exec "$ns" env HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=xcb \
  LC_ALL=C.UTF-8 build/app/telnet-test-utility --file "$work/modem-check.tts" &>"$work/utility.log" &
pids+=($!)
window=$(in_ns xdotool search --sync --name "^$title\$" | head -n 1)
xdo() { in_ns xdotool "$@"; }
sleep 1

# The Modem IP field has the first focus: the namespace's own loopback, and Enter for RUN.
xdo key ctrl+a
xdo type 127.0.0.1
xdo key Return
# 300 ms, three steps answered at once, then two seconds for a registration that never comes.
sleep 4
# The pointer away from the buttons, so that none shows as hovered.
xdo mousemove --window "$window" 420 200
sleep 0.5
mkdir -p docs
in_ns import -window "$window" docs/screenshot.png
echo "wrote docs/screenshot.png"
