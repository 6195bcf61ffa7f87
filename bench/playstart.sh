#!/usr/bin/env bash
# Times the start of playback: the engine in play mode against the ffmpeg tool's player
# (ffplay) and its bare decoder, on the same clip, from the same position.
#
#   bench/playstart.sh [runs]        (default 5 runs per program)
#
# Makes a 10 s 640x360 H.264 clip (a key frame every second) and starts each program at
# 2 s, the sound left out in both players (-nosound, -an: no sound device is needed), each
# in a window of its own on an X display (under xvfb-run when $DISPLAY is not set). Times:
#   first frame   from starting the engine until it prints "playing from", which it does
#                 when mpv reports the first frame shown (playback restart);
#   whole run     from start to exit when one frame's worth (0.04 s) is played: starting,
#                 opening the file, seeking, showing the frame, shutting down. ffplay
#                 -autoexit -t 0.04 does the same; ffmpeg -frames:v 1 -f null decodes the
#                 frame without showing it, the floor for any player.
# Prints the mean of the runs in milliseconds. ENGINE overrides the engine (default
# build/bin/trellum-engine).
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${1:-5}
engine=${ENGINE:-build/bin/trellum-engine}
[ -x "$engine" ] || { echo "no engine at $engine: build it first" >&2; exit 1; }
command -v ffmpeg >/dev/null && command -v ffplay >/dev/null ||
  { echo "ffmpeg and ffplay are needed" >&2; exit 1; }
if [ -z "${DISPLAY:-}" ]; then
  command -v xvfb-run >/dev/null || { echo "no \$DISPLAY and no xvfb-run" >&2; exit 1; }
  exec xvfb-run -a -s '-screen 0 1024x768x24' "$0" "$@"
fi

work=$(mktemp -d /tmp/trellum-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home"
clip="$work/clip.mp4"
echo "making a 10 s 640x360 clip in $work ..." >&2
ffmpeg -nostdin -loglevel error -y \
  -f lavfi -i "testsrc2=size=640x360:rate=25:duration=10" \
  -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=10" -ac 2 \
  -c:v libx264 -preset veryfast -g 25 -pix_fmt yuv420p -c:a aac "$clip"

now() { date +%s%N; }

# Prints the nanoseconds from its start until the engine's "playing from" line.
ours_first_frame() {
  local t0 line
  t0=$(now)
  while IFS= read -r line; do
    case $line in
    "playing from"*) echo $(($(now) - t0)) ;;
    esac
  done < <("$engine" "$clip" -ss 2 -endpos 0.5 -nosound -currentfolder "$work/home/")
}
ours_whole() { "$engine" "$clip" -ss 2 -endpos 0.04 -nosound -quiet -currentfolder "$work/home/" >/dev/null; }
ffplay_whole() { ffplay -v error -autoexit -ss 2 -t 0.04 -an "$clip" >/dev/null 2>&1; }
ffmpeg_whole() { ffmpeg -nostdin -v error -ss 2 -i "$clip" -frames:v 1 -an -f null - >/dev/null; }

# One untimed run of each warms the page cache and checks that each works.
[ -n "$(ours_first_frame)" ] || { echo "the engine showed no frame" >&2; exit 1; }
ours_whole
ffplay_whole
ffmpeg_whole

first=0 ours=0 player=0 decoder=0
for ((i = 0; i < runs; i++)); do
  first=$((first + $(ours_first_frame)))
  t0=$(now); ours_whole; t1=$(now); ffplay_whole; t2=$(now); ffmpeg_whole; t3=$(now)
  ours=$((ours + t1 - t0))
  player=$((player + t2 - t1))
  decoder=$((decoder + t3 - t2))
done

ms() { awk -v t="$1" -v n="$runs" 'BEGIN { printf "%.1f", t / n / 1e6 }'; }
printf '%-34s %10s %10s %16s\n' "mean of $runs runs (ms)" ours ffplay "ffmpeg -f null"
printf '%-34s %10s %10s %16s\n' "first frame shown" "$(ms $first)" - -
printf '%-34s %10s %10s %16s\n' "whole run, one frame at 2 s" "$(ms $ours)" "$(ms $player)" "$(ms $decoder)"
