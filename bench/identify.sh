#!/usr/bin/env bash
# Times the engine's identify run against ffprobe on the same files.
#
#   bench/identify.sh [pairs]        (default 10 pairs per file)
#
# Makes a few clips with the ffmpeg tool in a temporary folder (short and long; mp4/h264,
# avi/mpeg4, mkv, mov, 3gp, mpeg-ts, mp3), then runs the probe line the application uses and
# `ffprobe -show_format -show_streams` in alternating pairs (each first in every other pair),
# and prints the median wall time of each in milliseconds and their ratio. ENGINE overrides the engine (default build/bin/trellum-engine).
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${1:-10}
engine=${ENGINE:-build/bin/trellum-engine}
[ -x "$engine" ] || { echo "no engine at $engine: build it first" >&2; exit 1; }
command -v ffmpeg >/dev/null && command -v ffprobe >/dev/null ||
  { echo "ffmpeg and ffprobe are needed" >&2; exit 1; }

work=$(mktemp -d /tmp/trellum-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home"

make_clip() { # name seconds size rate video-and-audio-codec-options...
  local name=$1 seconds=$2 size=$3 rate=$4
  shift 4
  ffmpeg -nostdin -loglevel error -y \
    -f lavfi -i "testsrc2=size=$size:rate=$rate:duration=$seconds" \
    -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=$seconds" \
    "$@" "$work/$name"
}

echo "making clips in $work ..." >&2
make_clip short.mp4 5 640x360 25 -c:v libx264 -preset veryfast -c:a aac
make_clip long.mp4 600 320x240 25 -c:v libx264 -preset ultrafast -c:a aac
make_clip short.avi 5 640x360 25 -c:v mpeg4 -c:a libmp3lame
make_clip long.avi 600 320x240 25 -c:v mpeg4 -q:v 10 -c:a libmp3lame
make_clip short.mkv 5 640x360 25 -c:v libx264 -preset veryfast -c:a libvorbis
make_clip short.mov 5 640x360 25 -c:v mjpeg -c:a pcm_s16le
make_clip short.3gp 5 176x144 15 -c:v h263 -c:a aac -ar 8000 -ac 1
make_clip short.ts 5 640x360 25 -c:v mpeg2video -c:a mp2
make_clip long.ts 600 320x240 25 -c:v mpeg2video -q:v 10 -c:a mp2
ffmpeg -nostdin -loglevel error -y -f lavfi -i "sine=sample_rate=44100:duration=600" \
  -c:a libmp3lame -b:a 128k "$work/long.mp3"

now() { date +%s%N; }

ours() { "$engine" "$1" -vo null -nosound -identify -currentfolder "$work/home/" >/dev/null; }
theirs() { ffprobe -v error -show_format -show_streams "$1" >/dev/null; }

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg); $runs pairs"
printf '%-12s %10s %10s %7s %8s\n' file "ours (ms)" "ffprobe" "ours×" size
for file in short.mp4 long.mp4 short.avi long.avi short.mkv short.mov short.3gp short.ts \
  long.ts long.mp3; do
  path="$work/$file"
  # One untimed run of each warms the page cache and checks that both succeed.
  ours "$path" || { echo "the engine failed on $file" >&2; exit 1; }
  theirs "$path"
  ours_ns=() theirs_ns=()
  for ((i = 0; i < runs; i++)); do
    if ((i % 2 == 0)); then
      t0=$(now); ours "$path"; t1=$(now); theirs "$path"; t2=$(now)
      ours_ns+=($((t1 - t0))) theirs_ns+=($((t2 - t1)))
    else
      t0=$(now); theirs "$path"; t1=$(now); ours "$path"; t2=$(now)
      theirs_ns+=($((t1 - t0))) ours_ns+=($((t2 - t1)))
    fi
  done
  a=$(printf '%s\n' "${ours_ns[@]}" | median) b=$(printf '%s\n' "${theirs_ns[@]}" | median)
  awk -v f="$file" -v a="$a" -v b="$b" -v s="$(du -h "$path" | cut -f1)" \
    'BEGIN { printf "%-12s %10.1f %10.1f %7.2f %8s\n", f, a / 1e6, b / 1e6, a / b, s }'
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
