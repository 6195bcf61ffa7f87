#!/usr/bin/env bash
# The video bitrate asked against the bitrate got, for each video format at each size of its
# list, with the ffmpeg tool given the same values beside it.
#
#   bench/bitrate.sh
#
# Makes a busy 30 s 1024x576 25 fps clip (a Mandelbrot zoom, half of it fine detail, with a
# moving test pattern over it), then converts it without sound with the line the application
# builds for each format (3GP and 3G2 H.263, MP4 MPEG-4, MP4-AVC H.264) at 128x96, 176x144,
# 352x288 and 704x576 and 10 fps, asking a bitrate fit for the size (and 704x576 also at the
# list's highest, 300 kbit/s, far below what its detail wants); MP4 and MP4-AVC also at
# 320x240 25 fps and 640x480 29.97 fps. The ffmpeg tool gets the same codec, size, rate,
# bitrate and codec options, and its own defaults for the rest. Prints for each: the average
# video bitrate (kbit/s, and as a share of the asked one), the most bits in any one-second
# window (as a multiple of the asked bitrate), and the longest stretch between key frames (s).
# ENGINE overrides the engine (default build/bin/trellum-engine); SOURCE names a clip to use
# instead of making one.
set -euo pipefail
cd "$(dirname "$0")/.."

engine=${ENGINE:-build/bin/trellum-engine}
[ -x "$engine" ] || { echo "no engine at $engine: build it first" >&2; exit 1; }
command -v ffmpeg >/dev/null && command -v ffprobe >/dev/null ||
  { echo "ffmpeg and ffprobe are needed" >&2; exit 1; }

work=$(mktemp -d /tmp/trellum-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home"
src=${SOURCE:-$work/busy.mp4}

if [ -z "${SOURCE:-}" ]; then
  echo "making a busy 30 s 1024x576 clip in $work (a few minutes) ..." >&2
  ffmpeg -nostdin -loglevel error -y \
    -f lavfi -i "mandelbrot=size=1024x576:rate=25:end_pts=60,trim=duration=30" \
    -f lavfi -i "testsrc2=size=256x192:rate=25:duration=30" \
    -filter_complex "[0:v][1:v]overlay=x='mod(t*64,768)':y=192,format=yuv420p" \
    -c:v libx264 -preset veryfast -crf 16 "$src"
fi

certify="i_certify_that_my_video_stream_does_not_use_b_frames"

# Prints "average-kbit/s peak-one-second-kbit/s longest-key-frame-gap-s" of a file's video.
measure() {
  ffprobe -v error -select_streams v -show_entries packet=pts_time,size,flags -of csv=p=0 "$1" |
    sort -t, -k1,1g |
    awk -F, '
      { t[n] = $1; s[n] = $2; if ($3 ~ /K/) { if (n > 0 && $1 - key > gap) gap = $1 - key; key = $1 }
        total += $2; n++ }
      END {
        length_s = t[n - 1] + (n > 1 ? (t[n - 1] - t[0]) / (n - 1) : 0)
        if (length_s - key > gap) gap = length_s - key
        j = 0; window = 0; peak = 0
        for (i = 0; i < n; i++) {   # the window [t[i], t[i] + 1)
          while (j < n && t[j] < t[i] + 1) { window += s[j]; j++ }
          if (window > peak) peak = window
          window -= s[i]
        }
        printf "%.1f %.1f %.1f\n", total * 8 / 1000 / length_s, peak * 8 / 1000, gap
      }'
}

# format | size | frame rate | kbit/s
cases=()
for format in 3gp 3g2 mp4 mp4-avc; do
  for size_rate in 128x96:50 176x144:100 352x288:300 704x576:300 704x576:1000; do
    cases+=("$format ${size_rate%:*} 10 ${size_rate#*:}")
  done
  case $format in mp4 | mp4-avc) cases+=("$format 320x240 25 100" "$format 640x480 29.97 384") ;; esac
done

printf "%-8s %-8s %6s %6s | %8s %5s %6s %5s | %8s %5s %6s %5s\n" format size fps asked \
  "ours" "%" "peak x" "key s" "ffmpeg" "%" "peak x" "key s"
for c in "${cases[@]}"; do
  read -r format size fps kbps <<<"$c"
  w=${size%x*} h=${size#*x}
  ext=${format%-avc}
  scale="scale=$w:-2,harddup,expand=$w:$h:-1:-1:1"
  ffvf="fps=$fps,scale=$w:-2,setsar=1,pad=$w:$h:-1:-1"
  case $format in
  3gp | 3g2)
    ours="-nosound -nosound -ovc lavc -lavcopts vcodec=h263:vbitrate=$kbps -of lavf -lavfopts format=$ext:$certify"
    theirs="-c:v h263 -b:v ${kbps}k -f $ext" ;;
  mp4)
    ours="-nosound -ovc lavc -lavcopts vcodec=mpeg4:vbitrate=$kbps:mbd=2:cmp=2:subcmp=2:trell=yes:v4mv=yes:aic=2:vglobal=1:aglobal=1 -ffourcc mp4v -of lavf -lavfopts format=mp4:$certify"
    theirs="-c:v mpeg4 -b:v ${kbps}k -mbd 2 -cmp 2 -subcmp 2 -trellis 1 -flags +mv4" ;;
  mp4-avc)
    ours="-nosound -oac lavc -ovc lavc -lavcopts keyint=500:level=13:vqmin=1:vqmax=31:vrc_maxrate=$kbps:vratetol=10:bit_exact:coder=0:aglobal=1:vglobal=1:vcodec=h264:vbitrate=$kbps:v4mv:qpel:trell=lambda:mbd=1:vme=1 -of lavf -lavfopts format=mp4:$certify"
    theirs="-c:v libx264 -profile:v baseline -level 13 -bf 0 -coder cavlc -g 500 -qmin 1 -qmax 31 -b:v ${kbps}k -maxrate ${kbps}k -bufsize ${kbps}k" ;;
  esac
  # shellcheck disable=SC2086 # the lines are word lists
  "$engine" "$src" -vf "$scale" -ofps "$fps" $ours -o "$work/ours.$ext" \
    -currentfolder "$work/home/" 2>"$work/stderr.txt" ||
    { cat "$work/stderr.txt" >&2; exit 1; }
  # shellcheck disable=SC2086
  ffmpeg -nostdin -loglevel quiet -y -i "$src" -vf "$ffvf" -an $theirs "$work/ffmpeg.$ext"
  read -r oa op og < <(measure "$work/ours.$ext")
  read -r ta tp tg < <(measure "$work/ffmpeg.$ext")
  printf "%-8s %-8s %6s %6s | %8.1f %5.0f %6.2f %5.1f | %8.1f %5.0f %6.2f %5.1f\n" \
    "$format" "$size" "$fps" "$kbps" \
    "$oa" "$(echo "100 * $oa / $kbps" | bc -l)" "$(echo "$op / $kbps" | bc -l)" "$og" \
    "$ta" "$(echo "100 * $ta / $kbps" | bc -l)" "$(echo "$tp / $kbps" | bc -l)" "$tg"
done
