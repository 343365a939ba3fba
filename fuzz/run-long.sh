#!/usr/bin/env bash
# The long fuzz run: builds the targets and runs each one for MINUTES minutes (default 10),
# FUZZ_JOBS targets at a time (default 2), growing a working corpus under
# build/fuzz/long/<target>/ from the seeds in fuzz/corpus/<target>/.
#   bash fuzz/run-long.sh [MINUTES] [TARGET...]      e.g.  bash fuzz/run-long.sh 30 ini_fuzz
# A finding stops its target and is left as build/fuzz/findings/<target>/crash-* (or leak-,
# timeout-, oom-); the script ends non-zero when any target found something. Reproduce with
#   build/fuzz/<target> build/fuzz/findings/<target>/crash-...
# then fix the parser, add a unit test, and copy the input into fuzz/corpus/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."
MINUTES=${1:-10}
shift || true
JOBS=${FUZZ_JOBS:-2}
BUILD=${FUZZ_BUILD:-build/fuzz}

CC=clang-14 CXX=clang++-14 cmake -S fuzz -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" -j"$(nproc)"

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for h in fuzz/*_fuzz.cpp; do targets+=("$(basename "$h" .cpp)"); done
fi

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:intercept_tls_get_addr=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
run_one() {
  local name=$1 work=$BUILD/long/$1 findings=$BUILD/findings/$1
  mkdir -p "$work" "$findings"
  if "$BUILD/$name" "$work" "fuzz/corpus/${name%_fuzz}" -max_total_time=$((MINUTES * 60)) \
      -timeout=10 -rss_limit_mb=2048 -max_len=8192 -artifact_prefix="$findings/" \
      >"$BUILD/long-$name.log" 2>&1; then
    echo "$name: $MINUTES min without a finding ($(grep -E '^Done' "$BUILD/long-$name.log"))"
  else
    echo "$name: FINDING, see $BUILD/long-$name.log and $findings/"
    return 1
  fi
}

status=0
pids=()
for name in "${targets[@]}"; do
  run_one "$name" &
  pids+=($!)
  if [ ${#pids[@]} -ge "$JOBS" ]; then
    wait "${pids[0]}" || status=1
    pids=("${pids[@]:1}")
  fi
done
for p in "${pids[@]}"; do wait "$p" || status=1; done
exit $status
