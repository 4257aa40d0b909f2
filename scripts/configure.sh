#!/usr/bin/env bash
# Installs what is missing and configures a build folder: build/ by default, the one that run.sh and
# test.sh share. Usage: scripts/configure.sh [folder] [cmake options]
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
folder=${1:-build}
shift $(($# > 0 ? 1 : 0))
# ccache, when installed, makes rebuilds in a second checkout of the tree quick.
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S . -B "$folder" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" "$@" >/dev/null
