#!/usr/bin/env bash
# Installs what is missing, builds the utility and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
# The same configuration as scripts/test.sh, so that the two share one build instead of each
# rebuilding what the other compiled with different flags.
# ccache, when installed, makes rebuilds in a second checkout of the tree quick.
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTTU_WERROR=ON "${launcher[@]}" >/dev/null
cmake --build build --parallel "$(nproc)" --target telnet-test-utility
exec ./build/app/telnet-test-utility
