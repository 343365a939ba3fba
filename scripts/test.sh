#!/usr/bin/env bash
# Installs what is needed, builds the service and its tests under AddressSanitizer and
# UndefinedBehaviorSanitizer and runs every test; then runs the server tests again
# under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
bash scripts/install-deps.sh
# Some tests reach a database through the running Firebird server (it is left running).
bash scripts/start-firebird-server.sh
JOBS=$(nproc)

# The test and demo schemas load cleanly into a real engine.
bash scripts/check-schema.sh

# intercept_tls_get_addr=0: the runtime of GCC 12 (and clang 14) sometimes takes a dynamic TLS
# block (Firebird's plugins are loaded with dlopen) for one with an old glibc header and the
# leak check's tracer then crashes at exit; the check itself is unchanged.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=0:intercept_tls_get_addr=0"
export LSAN_OPTIONS="suppressions=$ROOT/tests/sanitizers/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="suppressions=$ROOT/tests/sanitizers/tsan.supp:halt_on_error=0:second_deadlock_stack=1"

cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=Debug -DVIVI_SANITIZE=address,undefined
cmake --build build/asan -j"$JOBS"
ctest --test-dir build/asan --output-on-failure -j"$JOBS"

cmake -S . -B build/tsan -DCMAKE_BUILD_TYPE=Debug -DVIVI_SANITIZE=thread
cmake --build build/tsan -j"$JOBS"
ctest --test-dir build/tsan --output-on-failure -L server -j"$JOBS"

# Every parser of outside input, fuzzed for a few seconds each from its seed corpus.
bash fuzz/run-short.sh
