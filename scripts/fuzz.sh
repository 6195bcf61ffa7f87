#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz with clang, under AddressSanitizer and
# UndefinedBehaviorSanitizer, in build-fuzz/, and runs each for the given number of seconds
# (20 by default), as many at once as there are cores, starting from its seed corpus in
# tests/fuzz/corpus/<target>/. Inputs a
# run finds new go to build-fuzz/fuzz-corpus/<target>/ and are used again by the next run;
# a failing input is left in build-fuzz/fuzz-crashes/<target>/ and the run's log in
# build-fuzz/fuzz-<target>.log.
#
# Usage: scripts/fuzz.sh [seconds] [target...]    targets: project profile ini commandline
#                                                 encoderline engineoptions packets
#                                                 (all by default)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(project profile ini commandline encoderline engineoptions packets)
fi

# Warnings are not errors here: the gcc build is the one held to that, and clang warns of
# things gcc does not (FFmpeg's C macros in C++, for one).
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTRELLUM_FUZZ=ON \
  -DTRELLUM_SANITIZE=address,undefined -DTRELLUM_WERROR=OFF -DBUILD_TESTING=OFF >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target trellum_fuzz

# One target a core: each fuzzer is a single process.
fuzz_one() {
  local target=$1
  local corpus=build-fuzz/fuzz-corpus/$target crashes=build-fuzz/fuzz-crashes/$target
  local log=build-fuzz/fuzz-$target.log
  mkdir -p "$corpus" "$crashes"
  build-fuzz/fuzz/fuzz_"$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$crashes/" "$corpus" "tests/fuzz/corpus/$target" \
    >"$log" 2>&1
}

# Says how a finished target's run went; false when it failed.
report() {
  local target=$1 code=$2 log=build-fuzz/fuzz-$1.log
  echo "== fuzz_$target for ${seconds} s"
  if [ "$code" -eq 0 ]; then
    grep -E 'stat::number_of_executed_units' "$log" || true
    return 0
  fi
  tail -n 40 "$log"
  echo "fuzz_$target failed; the input is in build-fuzz/fuzz-crashes/$target/" >&2
  return 1
}

status=0
declare -A running=() # pid -> target

# Waits for one of the running targets to finish and reports it.
reap() {
  local code=0 done_pid
  wait -n -p done_pid "${!running[@]}" || code=$?
  report "${running[$done_pid]}" "$code" || status=1
  unset "running[$done_pid]"
}

for target in "${targets[@]}"; do
  while [ ${#running[@]} -ge "$(nproc)" ]; do reap; done
  fuzz_one "$target" &
  running[$!]=$target
done
while [ ${#running[@]} -gt 0 ]; do reap; done
exit $status
