#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer and runs one of them for a while.
# Usage: scripts/fuzz.sh [seconds] [target]   (defaults: 60, fuzz_tnparser; the targets are
# fuzz_tnparser, fuzz_tnprotocol, fuzz_vtscreen, fuzz_textfile, fuzz_replylines,
# fuzz_testscript and fuzz_hostaddress)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
target=${2:-fuzz_tnparser}
# The libraries a target links get the fuzzer's coverage instrumentation and the sanitizers too;
# the target itself adds the fuzzer's main.
./scripts/configure.sh build-fuzz -DCMAKE_CXX_COMPILER=clang++-14 -DTTU_BUILD_TESTS=OFF \
  -DTTU_BUILD_BENCH=OFF -DTTU_HARDEN=OFF \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined"
cmake --build build-fuzz --target "$target"
corpus=build-fuzz/corpus-$target
mkdir -p "$corpus"
# The telnet targets get inputs past the parser's 4096-byte cap on a sub-negotiation.
options=()
case "$target" in
  fuzz_tnparser | fuzz_tnprotocol) options=(-max_len=16384) ;;
esac
exec "./build-fuzz/fuzz/$target" -max_total_time="$seconds" "${options[@]}" "$corpus" \
  "fuzz/corpus/${target#fuzz_}"
