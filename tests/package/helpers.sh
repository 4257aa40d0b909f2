# Sourced by the package tests and scripts/headless.sh: a batch run of an installed or built
# utility to the modem of modem_host.py on loopback, and apt-get with no archive to fetch from.

# batch_run_passes BINARY: BINARY, with no display, plays "AT" to the modem and passes: the
# greeting and the answer on standard output, PASS on standard error, exit 0. Says what went
# wrong otherwise, and returns 1.
batch_run_passes() {
  local binary=$1 work status=0 out err code host
  work=$(mktemp -d)
  printf 'AT\n' >"$work/at.txt"
  python3 "$(dirname "${BASH_SOURCE[0]}")/modem_host.py" >"$work/port" &
  host=$!
  for _ in $(seq 100); do
    [ -s "$work/port" ] && break
    sleep 0.05
  done
  code=0
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM timeout 30 "$binary" --batch \
    --host "127.0.0.1:$(cat "$work/port")" --file "$work/at.txt" --expect '^OK$' --settle 200 \
    >"$work/out" 2>"$work/err" || code=$?
  out=$(cat "$work/out") err=$(cat "$work/err")
  kill "$host" 2>/dev/null || true
  wait "$host" 2>/dev/null || true
  rm -rf "$work"
  if [ "$code" -ne 0 ] || [ "$out" != $'READY\nOK' ] || [ "$err" != PASS ]; then
    echo "a batch run of $binary to a modem on loopback: exit $code, '$out' on standard output," \
      "'$err' on standard error"
    status=1
  fi
  return $status
}

# apt_offline FOLDER: makes apt-get, from now on in this shell, install the local packages it is
# given with no package archive to fetch from (no test reaches a package mirror; every dependency
# is on this machine already, scripts/setup.sh saw to it), leave out Recommends (they would have to
# be fetched), answer its own questions with yes as a user would, and keep its cache in memory,
# leaving the machine's as it is. Its files go into FOLDER.
apt_offline() {
  local folder=$1
  mkdir -p "$folder/sources.list.d"
  : >"$folder/sources.list"
  cat >"$folder/apt.conf" <<APT
APT::Install-Recommends "false";
APT::Get::Assume-Yes "true";
Dir::Etc::SourceList "$folder/sources.list";
Dir::Etc::SourceParts "$folder/sources.list.d";
Dir::Cache::pkgcache "";
Dir::Cache::srcpkgcache "";
APT
  export APT_CONFIG=$folder/apt.conf DEBIAN_FRONTEND=noninteractive
}

# installed PACKAGE: whether dpkg has PACKAGE installed.
installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'ok installed'
}
