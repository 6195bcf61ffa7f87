#!/usr/bin/env bash
# The decoder's cheaper paths (lowres, skipped deblocking, frames the output does not show
# left undecoded) against a full decode and against the ffmpeg tool, per format and source.
#
#   bench/decode.sh [runs]        (default 5 runs of each line)
#
# Makes two 20 s 1280x720 30 fps clips with stereo AAC, one H.264 (libx264 -preset medium,
# with B-frames) and one MPEG-4 Part 2 (with B-frames). For each output format it runs, in
# turn, the line the application builds (the engine's own choice), the same line with
# -lavdopts lowres=0:skiploopfilter=default:skipframe=default (a full decode), and the ffmpeg
# command for the same result; it prints the median wall and user CPU time (s) of each and
# the SSIM of each output's picture against the source scaled the same way (the padding
# left out). The ffmpeg tool on Debian has no AMR-NB encoder: its 3GP runs write AAC at
# 8 kHz mono instead. ENGINE overrides the engine (default build/bin/trellum-engine).
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${1:-5}
engine=${ENGINE:-build/bin/trellum-engine}
[ -x "$engine" ] || { echo "no engine at $engine: build it first" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "the ffmpeg tool is needed" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is needed (apt-get install time)" >&2; exit 1; }

work=$(mktemp -d /tmp/trellum-decode-XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home"

echo "making the clips in $work ..." >&2
for codec in h264 mpeg4; do
  case $codec in
  h264) args=(-c:v libx264 -preset medium) ;;
  mpeg4) args=(-c:v mpeg4 -b:v 3000k -bf 2) ;;
  esac
  ffmpeg -nostdin -loglevel error -y \
    -f lavfi -i "testsrc2=size=1280x720:rate=30:duration=20" \
    -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=20" -ac 2 \
    "${args[@]}" -pix_fmt yuv420p -c:a aac -b:a 128k "$work/$codec.mp4"
done

certify="i_certify_that_my_video_stream_does_not_use_b_frames"
full="-lavdopts lowres=0:skiploopfilter=default:skipframe=default"

# name | output rate (src: the source's) | picture and frame size | engine words | ffmpeg words
names=("3GP h263 176x144 10fps" "MP4 mpeg4 320x240" "MP4 h264 320x240 15fps")
rates=(10 src 15)
sizes=("176 100 176 144" "320 180 320 240" "320 180 320 240")
ours=(
  "-af pan=1:0.5:0.5 -srate 8000 -vf scale=176:-2,harddup,expand=176:144:-1:-1:1 -ofps 10 -oac lavc -ovc lavc -lavcopts acodec=amr_nb:abitrate=122:vcodec=h263:vbitrate=100 -of lavf -lavfopts format=3gp:$certify"
  "-srate 44100 -vf scale=320:-2,harddup,expand=320:240:-1:-1:1 -oac lavc -ovc lavc -lavcopts acodec=aac:abitrate=128:vcodec=mpeg4:vbitrate=500:mbd=2:cmp=2:subcmp=2:trell=yes:v4mv=yes:aic=2:vglobal=1:aglobal=1 -ffourcc mp4v -of lavf -lavfopts format=mp4:$certify"
  "-srate 44100 -vf scale=320:-2,harddup,expand=320:240:-1:-1:1 -ofps 15 -oac lavc -ovc lavc -lavcopts keyint=500:level=13:vqmin=1:vqmax=31:vrc_maxrate=300:vratetol=10:bit_exact:coder=0:aglobal=1:vglobal=1:vcodec=h264:acodec=aac:vbitrate=300:abitrate=64:v4mv:qpel:trell=lambda:mbd=1:vme=1 -of lavf -lavfopts format=mp4:$certify"
)
theirs=(
  "-vf fps=10,scale=176:-2,setsar=1,pad=176:144:-1:-1 -c:v h263 -b:v 100k -ac 1 -ar 8000 -c:a aac -b:a 12k -f 3gp"
  "-vf scale=320:-2,setsar=1,pad=320:240:-1:-1 -c:v mpeg4 -b:v 500k -mbd 2 -cmp 2 -subcmp 2 -trellis 1 -flags +mv4 -c:a aac -b:a 128k -ar 44100 -ac 2 -f mp4"
  "-vf fps=15,scale=320:-2,setsar=1,pad=320:240:-1:-1 -c:v libx264 -profile:v baseline -level 13 -bf 0 -coder cavlc -g 500 -qmin 1 -qmax 31 -b:v 300k -maxrate 300k -bufsize 300k -c:a aac -b:a 64k -ar 44100 -ac 2 -f mp4"
)

. bench/sidebyside.sh # median, ssim_of

# Prints "wall user" of one run; the command's own output is dropped.
wall_and_user() {
  /usr/bin/time -o "$work/time.txt" -f '%e %U' "$@" >/dev/null 2>"$work/stderr.txt" ||
    { echo "failed: $*" >&2; cat "$work/stderr.txt" >&2; exit 1; }
  tail -1 "$work/time.txt"
}

# ssim OUTPUT SOURCE RATE W H FW FH: the SSIM (all planes) of the output's picture, the
# padding cropped off, against the source at the same rate and size.
ssim() {
  local rate=$3 w=$4 h=$5 fw=$6 fh=$7 fps=""
  [ "$rate" != src ] && fps="fps=$rate:start_time=0,"
  ssim_of "$1" "$2" "${fps}scale=$w:$h" "crop=$w:$h:$(((fw - w) / 2)):$(((fh - h) / 2))"
}

printf "%-24s %-6s %7s %7s %7s %7s %7s %7s %8s %8s %8s %6s\n" format source "auto s" "full s" \
  "ffm s" "auto u" "full u" "ffm u" "ssim a" "ssim f" "ssim ffm" "a/ffm"
for codec in h264 mpeg4; do
  src="$work/$codec.mp4"
  for i in "${!names[@]}"; do
    declare -A wall=() user=()
    lines=(
      "$engine $src ${ours[$i]} -o $work/auto.mp4 -currentfolder $work/home/"
      "$engine $src ${ours[$i]} $full -o $work/full.mp4 -currentfolder $work/home/"
      "ffmpeg -nostdin -y -loglevel error -i $src ${theirs[$i]} $work/ffmpeg.mp4"
    )
    kinds=(auto full ffmpeg) # as lines
    for _ in $(seq "$runs"); do
      for k in 0 1 2; do
        # shellcheck disable=SC2086 # the lines are word lists
        read -r w u < <(wall_and_user ${lines[$k]})
        wall[${kinds[$k]}]+="$w "
        user[${kinds[$k]}]+="$u "
      done
    done
    row=()
    # shellcheck disable=SC2086 # the times are word lists
    for kind in auto full ffmpeg; do row+=("$(printf '%s\n' ${wall[$kind]} | median)"); done
    # shellcheck disable=SC2086
    for kind in auto full ffmpeg; do row+=("$(printf '%s\n' ${user[$kind]} | median)"); done
    # shellcheck disable=SC2086 # rates and sizes are word lists
    for kind in auto full ffmpeg; do row+=("$(ssim $work/$kind.mp4 $src ${rates[$i]} ${sizes[$i]})"); done
    printf "%-24s %-6s %7.2f %7.2f %7.2f %7.2f %7.2f %7.2f %8.5f %8.5f %8.5f %6.2f\n" "${names[$i]}" \
      "$codec" "${row[@]}" "$(echo "${row[0]} / ${row[2]}" | bc -l)"
    unset wall user
  done
done
