#!/usr/bin/env bash
# Times the engine's identify run against ffprobe on the same files.
#
#   bench/identify.sh [runs]        (default 10 runs per file and program)
#
# Makes a few clips with the ffmpeg tool in a temporary folder (short and long; mp4/h264,
# avi/mpeg4, mkv, mov, 3gp, mpeg-ts, mp3), then runs, alternately, the probe line the
# application uses and `ffprobe -show_format -show_streams`, and prints the mean wall time
# of each in milliseconds. ENGINE overrides the engine (default build/bin/trellum-engine).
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

printf '%-12s %10s %10s %8s\n' file "ours (ms)" "ffprobe" size
for file in short.mp4 long.mp4 short.avi long.avi short.mkv short.mov short.3gp short.ts \
  long.ts long.mp3; do
  path="$work/$file"
  # One untimed run of each warms the page cache and checks that both succeed.
  ours "$path" || { echo "the engine failed on $file" >&2; exit 1; }
  theirs "$path"
  total_ours=0
  total_theirs=0
  for ((i = 0; i < runs; i++)); do
    t0=$(now); ours "$path"; t1=$(now); theirs "$path"; t2=$(now)
    total_ours=$((total_ours + t1 - t0))
    total_theirs=$((total_theirs + t2 - t1))
  done
  awk -v f="$file" -v a="$total_ours" -v b="$total_theirs" -v n="$runs" -v s="$(du -h "$path" | cut -f1)" \
    'BEGIN { printf "%-12s %10.1f %10.1f %8s\n", f, a / n / 1e6, b / n / 1e6, s }'
done
