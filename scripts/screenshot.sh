#!/usr/bin/env bash
# Remakes docs/screenshot.png: the utility's window after a run against a scripted modem.
#
# Everything runs in a private network namespace made for the purpose (so it needs root): a
# scripted modem behind busybox telnetd on the namespace's own loopback port 23, a virtual X
# display (Xvfb), and the utility, driven with xdotool as an operator drives it: the Modem IP,
# Open with the command file, RUN. Nothing outside the namespace is ever contacted.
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
    ATZ) echo OK ;;
    *) echo ERROR ;;
  esac
done
MODEM
chmod +x "$work/modem.sh"
printf 'AT\nATI\nATI3\nAT+CSQ\nATZ\n' >"$work/modem-check.txt"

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
  LC_ALL=C.UTF-8 build/app/telnet-test-utility &>"$work/utility.log" &
pids+=($!)
window=$(in_ns xdotool search --sync --name "^$title\$" | head -n 1)
xdo() { in_ns xdotool "$@"; }
click() { xdo mousemove --window "$window" "$1" "$2" click 1; }
sleep 1

# The Modem IP field has the first focus: the namespace's own loopback.
xdo key ctrl+a
xdo type 127.0.0.1
# Open, then the command file's full path and Enter in the dialog (Enter again if a completion
# popup took the first one).
click 336 28
sleep 1
xdo type "$work/modem-check.txt"
for _ in 1 2 3; do
  xdo key Return
  sleep 1
  [ "$(xdo search --onlyvisible --name '' | wc -l)" -le 1 ] && break
done
# RUN: 300 ms, then five lines 500 ms apart; the last answer comes soon after.
click 336 68
sleep 4
# The pointer away from the buttons, so that none shows as hovered.
xdo mousemove --window "$window" 420 290
sleep 0.5
mkdir -p docs
in_ns import -window "$window" docs/screenshot.png
echo "wrote docs/screenshot.png"
