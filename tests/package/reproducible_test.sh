#!/usr/bin/env bash
# The Debian package made twice from one build is the same bytes. With SOURCE_DATE_EPOCH unset,
# as a user's cpack runs, every time stamp in it is the last commit's date.
# Usage: reproducible_test.sh BUILD_DIR CPACK SOURCE_DIR
set -euo pipefail
build=$1 cpack=$2 source=$3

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
