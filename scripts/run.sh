#!/usr/bin/env bash
# Installs what is missing, builds the utility and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
# The same configuration as scripts/test.sh, so that the two share one build instead of each
# rebuilding what the other compiled with different flags.
./scripts/configure.sh build -DTTU_WERROR=ON
cmake --build build --parallel "$(nproc)" --target telnet-test-utility
exec ./build/app/telnet-test-utility
