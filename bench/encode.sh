#!/usr/bin/env bash
# Times the engine's encode runs against the ffmpeg tool doing the same conversion.
#
#   bench/encode.sh [runs]        (default 3 runs per format and program)
#
# Makes a 20 s 1280x720 H.264 clip with stereo AAC at 44.1 kHz, then, for each output format,
# runs the line the application builds for it and the ffmpeg command for the same result
# (codecs, frame size, frame rate, bitrates, sample rate, channels), alternately, and prints
# the best wall time (s) and peak memory (MB, maximum resident set) of each, side by side.
# The ffmpeg tool on Debian has no AMR-NB encoder, so its 3GP/3G2 runs write AAC at 8 kHz
# mono instead. ENGINE overrides the engine (default build/bin/trellum-engine).
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${1:-3}
engine=${ENGINE:-build/bin/trellum-engine}
[ -x "$engine" ] || { echo "no engine at $engine: build it first" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "the ffmpeg tool is needed" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is needed (apt-get install time)" >&2; exit 1; }

work=$(mktemp -d /tmp/trellum-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home"
src="$work/source.mp4"

echo "making a 20 s 1280x720 clip in $work ..." >&2
ffmpeg -nostdin -loglevel error -y \
  -f lavfi -i "testsrc2=size=1280x720:rate=25:duration=20" \
  -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=20" -ac 2 \
  -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -b:a 128k "$src"

certify="i_certify_that_my_video_stream_does_not_use_b_frames"
folder=(-currentfolder "$work/home/")

# name | engine words after the source | ffmpeg words after the input
formats=(
  "3GP h263 176x144 10fps + AMR-NB"
  "3G2 h263 176x144 10fps + AMR-NB"
  "MP4 mpeg4 320x240 25fps + AAC"
  "MP4 h264 320x240 15fps + AAC"
  "MP3 128k"
)
ours=(
  "-af pan=1:0.5:0.5 -srate 8000 -vf scale=176:-2,harddup,expand=176:144:-1:-1:1 -ofps 10 -oac lavc -ovc lavc -lavcopts acodec=amr_nb:abitrate=122:vcodec=h263:vbitrate=100 -of lavf -lavfopts format=3gp:$certify -o $work/ours.3gp"
  "-af pan=1:0.5:0.5 -srate 8000 -vf scale=176:-2,harddup,expand=176:144:-1:-1:1 -ofps 10 -oac lavc -ovc lavc -lavcopts acodec=amr_nb:abitrate=122:vcodec=h263:vbitrate=100 -of lavf -lavfopts format=3g2:$certify -o $work/ours.3g2"
  "-srate 44100 -vf scale=320:-2,harddup,expand=320:240:-1:-1:1 -oac lavc -ovc lavc -lavcopts acodec=aac:abitrate=128:vcodec=mpeg4:vbitrate=500:mbd=2:cmp=2:subcmp=2:trell=yes:v4mv=yes:aic=2:vglobal=1:aglobal=1 -ffourcc mp4v -of lavf -lavfopts format=mp4:$certify -o $work/ours.mp4"
  "-srate 44100 -vf scale=320:-2,harddup,expand=320:240:-1:-1:1 -ofps 15 -oac lavc -ovc lavc -lavcopts keyint=500:level=13:vqmin=1:vqmax=31:vrc_maxrate=300:vratetol=10:bit_exact:coder=0:aglobal=1:vglobal=1:vcodec=h264:acodec=aac:vbitrate=300:abitrate=64:v4mv:qpel:trell=lambda:mbd=1:vme=1 -of lavf -lavfopts format=mp4:$certify -o $work/ours-avc.mp4"
  "-srate 44100 -ovc frameno -oac mp3lame -lameopts cbr:br=128:mode=0 -of rawaudio -o $work/ours.mp3"
)
theirs=(
  "-vf fps=10,scale=176:-2,setsar=1,pad=176:144:-1:-1 -c:v h263 -b:v 100k -ac 1 -ar 8000 -c:a aac -b:a 12k -f 3gp $work/ffmpeg.3gp"
  "-vf fps=10,scale=176:-2,setsar=1,pad=176:144:-1:-1 -c:v h263 -b:v 100k -ac 1 -ar 8000 -c:a aac -b:a 12k -f 3g2 $work/ffmpeg.3g2"
  "-vf scale=320:-2,setsar=1,pad=320:240:-1:-1 -c:v mpeg4 -b:v 500k -mbd 2 -cmp 2 -subcmp 2 -trellis 1 -flags +mv4 -c:a aac -b:a 128k -ar 44100 -ac 2 $work/ffmpeg.mp4"
  "-vf fps=15,scale=320:-2,setsar=1,pad=320:240:-1:-1 -c:v libx264 -profile:v baseline -level 13 -bf 0 -coder cavlc -g 500 -qmin 1 -qmax 31 -b:v 300k -maxrate 300k -bufsize 300k -c:a aac -b:a 64k -ar 44100 -ac 2 $work/ffmpeg-avc.mp4"
  "-vn -c:a libmp3lame -b:a 128k -ar 44100 -ac 2 -f mp3 $work/ffmpeg.mp3"
)

names=("${formats[@]}")
ours_lines=() theirs_lines=()
for i in "${!formats[@]}"; do
  ours_lines+=("$engine $src ${ours[$i]} ${folder[*]}")
  theirs_lines+=("ffmpeg -nostdin -y -loglevel error -i $src ${theirs[$i]}")
done
. bench/sidebyside.sh
side_by_side 34 format
