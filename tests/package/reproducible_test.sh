#!/usr/bin/env bash
# The Debian package is the same bytes however often and wherever it is made: made twice from one
# build; and made from a second build folder elsewhere, configured as the first was, by what could
# be another user (another home, user name, umask, time zone and locale), with the package target
# (deb), which builds what the package needs and nothing else. With SOURCE_DATE_EPOCH unset, as a
# user's cpack runs, every time stamp in it is the last commit's date.
# Usage: reproducible_test.sh BUILD_DIR CPACK SOURCE_DIR CMAKE GENERATOR INITIAL_CACHE
set -euo pipefail
build=$1 cpack=$2 source=$3 cmake=$4 generator=$5 initial_cache=$6

skip() { echo "SKIP: $*"; exit 77; }
command -v dpkg-shlibdeps >/dev/null || skip "dpkg-shlibdeps is missing (dpkg-dev)"
commit_time=$(git -C "$source" log -1 --format=%ct 2>/dev/null) || skip "the source tree has no git history"

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for run in 1 2; do
  env -u SOURCE_DATE_EPOCH "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$out/$run" >/dev/null
done
first=$(echo "$out"/1/*.deb) second=$(echo "$out"/2/*.deb)
cmp "$first" "$second" || { echo "two packages of one build differ"; exit 1; }

# Two runs within one second would match on the clock alone: the stamps themselves are checked.
expected=$(date -u -d "@$commit_time" '+%F %T')
stamps=$(dpkg-deb --fsys-tarfile "$first" | TZ=UTC tar -tv --full-time | awk '{ print $4 " " $5 }' | sort -u)
[ "$stamps" = "$expected" ] || { echo "time stamps are not the last commit's ($expected): $stamps"; exit 1; }

# The second folder, by another user as far as the build can tell.
elsewhere=$out/another/build-folder
mkdir -p "$out/home" "$elsewhere"
(
  umask 0077
  export HOME=$out/home USER=ttu-other LOGNAME=ttu-other TZ=Pacific/Kiritimati LC_ALL=C.UTF-8
  unset SOURCE_DATE_EPOCH
  "$cmake" -S "$source" -B "$elsewhere" -G "$generator" -C "$initial_cache" >/dev/null
  "$cmake" --build "$elsewhere" --target deb >"$out/build.log" 2>&1 || { cat "$out/build.log"; exit 1; }
)
third=$(echo "$elsewhere"/*.deb)
[ -f "$third" ] || { echo "the package target made no .deb in $elsewhere"; exit 1; }
if ! cmp "$first" "$third"; then
  echo "the packages of two build folders differ; the files that differ:"
  for run in 1 3; do
    mkdir -p "$out/files$run"
    deb=$first
    [ "$run" = 3 ] && deb=$third
    dpkg-deb -R "$deb" "$out/files$run"
  done
  diff -rq "$out/files1" "$out/files3" || true
  exit 1
fi
