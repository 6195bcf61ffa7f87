#!/usr/bin/env bash
# Times the check that Convert runs before the first job: every job's command line parsed and
# validated by the engine and its source probed, nothing converted, on a list of 100 jobs.
#
#   bench/precheck.sh [runs]        (default 5 runs)
#
# Makes four short clips with the ffmpeg tool, links each 25 times under other names, adds the
# 100 files to a project with `trellum --add` (the five formats in turn), then times
# `trellum --check` on it: the program's start, the project read, the one engine run that
# checks all 100 lines, and the answer. Prints each run's wall time, the mean and the best,
# and exits 1 when the mean is 2 s or more. TRELLUM (default build/bin/trellum) overrides the
# program; the engine is the one beside it.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${1:-5}
app=${TRELLUM:-build/bin/trellum}
[ -x "$app" ] || { echo "no program at $app: build it first" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "ffmpeg is needed" >&2; exit 1; }

work=$(mktemp -d /tmp/trellum-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
export TRELLUM_HOME="$work/home"
mkdir -p "$TRELLUM_HOME" "$work/clips" "$work/out"

make_clip() { # name size rate codec-options...
  local name=$1 size=$2 rate=$3
  shift 3
  ffmpeg -nostdin -loglevel error -y \
    -f lavfi -i "testsrc2=size=$size:rate=$rate:duration=10" \
    -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=10" \
    "$@" "$work/$name"
}

echo "making clips and a 100-job list in $work ..." >&2
make_clip a.mp4 1280x720 30 -c:v libx264 -preset ultrafast -c:a aac
make_clip b.avi 640x480 25 -c:v mpeg4 -c:a libmp3lame
make_clip c.mkv 640x360 25 -c:v libx264 -preset ultrafast -c:a libvorbis
make_clip d.ts 720x576 25 -c:v mpeg2video -c:a mp2
for i in $(seq 1 25); do
  for clip in a.mp4 b.avi c.mkv d.ts; do
    ln "$work/$clip" "$work/clips/$i-$clip"
  done
done
files=("$work"/clips/*)
for format in 0 1 2 3 4; do
  "$app" --add "${files[@]:$((format * 20)):20}" --project "$work/list.vpt" \
    --format "$format" --output "$work/out" >/dev/null
done
jobs=$("$app" --list "$work/list.vpt" | wc -l)
[ "$jobs" -eq 100 ] || { echo "the list holds $jobs jobs, not 100" >&2; exit 1; }

now() { date +%s%N; }
check() { "$app" --check "$work/list.vpt" >"$work/answer.txt"; }

check || { echo "the check found failing jobs:" >&2; cat "$work/answer.txt" >&2; exit 1; }
total=0
best=
for ((i = 1; i <= runs; i++)); do
  t0=$(now); check; t1=$(now)
  ms=$(((t1 - t0) / 1000000))
  total=$((total + ms))
  [ -z "$best" ] || [ "$ms" -lt "$best" ] && best=$ms
  echo "run $i: $ms ms"
done
mean=$((total / runs))
echo "check of $jobs jobs: mean $mean ms, best $best ms ($(tail -1 "$work/answer.txt"))"
[ "$mean" -lt 2000 ] || { echo "slower than 2 s" >&2; exit 1; }
