#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each one for a few seconds from its seed
# corpus (CI). Exits non-zero as soon as a target crashes, leaks, trips a sanitizer or
# hangs; the input that did it is left as build/fuzz/findings/<target>/crash-* etc.
# FUZZ_SECONDS sets the time per target (default 7), FUZZ_BUILD the build folder.
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_PER_TARGET=${FUZZ_SECONDS:-7}
BUILD=${FUZZ_BUILD:-build/fuzz}

CC=clang-14 CXX=clang++-14 cmake -S fuzz -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" -j"$(nproc)"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:intercept_tls_get_addr=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
for harness in fuzz/*_fuzz.cpp; do
  name=$(basename "$harness" .cpp)
  corpus=fuzz/corpus/${name%_fuzz}
  findings=$BUILD/findings/$name
  work=$BUILD/work/$name
  mkdir -p "$findings" "$work"
  echo "== $name (${SECONDS_PER_TARGET}s)"
  # New inputs go to a scratch folder: the corpus in the repository stays as it is.
  "$BUILD/$name" "$work" "$corpus" -max_total_time="$SECONDS_PER_TARGET" -timeout=10 \
    -rss_limit_mb=2048 -max_len=8192 -artifact_prefix="$findings/" -print_final_stats=0 \
    2>"$BUILD/$name.log" || { tail -n 60 "$BUILD/$name.log"; echo "FAILED: $name"; exit 1; }
  grep -E '^Done|^#[0-9]+ +DONE' "$BUILD/$name.log" | tail -n 1 || true
done
echo "All fuzz targets ran clean."
