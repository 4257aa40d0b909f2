#!/usr/bin/env bash
# Builds the whole suite with AddressSanitizer and UndefinedBehaviorSanitizer in build-asan/ and
# runs it. Any report ends the process that made it, so a finding is a failed test, never a line
# lost in a log. Extra arguments go to ctest (for example ./scripts/sanitize.sh -R WSocket).
set -euo pipefail
cd "$(dirname "$0")/.."
# The sanitizers read these in every process the suite starts: the tests, the utility a test starts
# under Xvfb, and the test binaries that CMake runs at build time to list their tests.
export ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0

sanitize="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
# Left out: the benchmarks (they measure speed, which the sanitizers change, and no test runs
# them), the man page and the packaging tests (the normal build checks what is installed), and the
# hardening (its checked copies would hide overflows from AddressSanitizer).
./scripts/configure.sh build-asan -DTTU_BUILD_BENCH=OFF -DTTU_BUILD_MANPAGE=OFF -DTTU_HARDEN=OFF \
  -DCMAKE_CXX_FLAGS="$sanitize" -DCMAKE_EXE_LINKER_FLAGS="$sanitize"
cmake --build build-asan --parallel "$(nproc)"
ctest --test-dir build-asan --output-on-failure --parallel "$(nproc)" --label-exclude package "$@"
