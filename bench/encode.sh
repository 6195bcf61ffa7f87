#!/usr/bin/env bash
# Times the engine's encode runs against the ffmpeg tool doing the same conversion.
#
#   bench/encode.sh [pairs]        (default 5 alternating pairs per format)
#
# Makes a 1280x720 30 fps H.264 clip (LENGTH seconds, default 120; a moving test pattern
# with a little grain, as a camera gives) with stereo AAC at 44.1 kHz, then, for each output
# format, runs the line the application builds for it and the ffmpeg command for the same
# result (codecs, frame size, frame rate, bitrates, key frame distance, sample rate,
# channels) in alternating pairs, and prints the medians of wall time, CPU time and peak
# memory of each with the ratios of the medians, then the SSIM of each program's output
# against the source put through the same frame rate, scale and padding by the ffmpeg tool.
# The ffmpeg tool on Debian has no AMR-NB encoder, so its 3GP/3G2 runs write AAC at 8 kHz
# mono instead. ENGINE overrides the engine (default build/bin/trellum-engine); SOURCE
# names a clip to use instead of making one.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${1:-5}
length=${LENGTH:-120}
engine=${ENGINE:-build/bin/trellum-engine}
[ -x "$engine" ] || { echo "no engine at $engine: build it first" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "the ffmpeg tool is needed" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is needed (apt-get install time)" >&2; exit 1; }

work=$(mktemp -d /tmp/trellum-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home"
src=${SOURCE:-$work/source.mp4}

if [ -z "${SOURCE:-}" ]; then
  echo "making a $length s 1280x720 30 fps clip in $work ..." >&2
  ffmpeg -nostdin -loglevel error -y \
    -f lavfi -i "testsrc2=size=1280x720:rate=30:duration=$length,noise=alls=6:allf=t" \
    -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=$length" -ac 2 \
    -c:v libx264 -preset veryfast -crf 20 -pix_fmt yuv420p -c:a aac -b:a 128k "$src"
fi

certify="i_certify_that_my_video_stream_does_not_use_b_frames"
folder=(-currentfolder "$work/home/")
avc="keyint=500:level=13:vqmin=1:vqmax=31:vratetol=10:bit_exact:coder=0:aglobal=1:vglobal=1:vcodec=h264:acodec=aac:v4mv:qpel:trell=lambda:mbd=1:vme=1"

# name | engine words after the source | ffmpeg words after the input | the source's frames as
# each output shows them (for the SSIM), or nothing for sound alone
formats=(
  "3GP h263 176x144 10fps + AMR-NB"
  "3G2 h263 176x144 10fps + AMR-NB"
  "MP4 mpeg4 320x240 30fps + AAC"
  "MP4 h264 320x240 15fps + AAC"
  "MP3 128k"
  "MP4 h264 640x480 30fps 1000k + AAC"
)
ours=(
  "-af pan=1:0.5:0.5 -srate 8000 -vf scale=176:-2,harddup,expand=176:144:-1:-1:1 -ofps 10 -oac lavc -ovc lavc -lavcopts acodec=amr_nb:abitrate=122:vcodec=h263:vbitrate=100 -of lavf -lavfopts format=3gp:$certify -o $work/ours.3gp"
  "-af pan=1:0.5:0.5 -srate 8000 -vf scale=176:-2,harddup,expand=176:144:-1:-1:1 -ofps 10 -oac lavc -ovc lavc -lavcopts acodec=amr_nb:abitrate=122:vcodec=h263:vbitrate=100 -of lavf -lavfopts format=3g2:$certify -o $work/ours.3g2"
  "-srate 44100 -vf scale=320:-2,harddup,expand=320:240:-1:-1:1 -oac lavc -ovc lavc -lavcopts acodec=aac:abitrate=128:vcodec=mpeg4:vbitrate=500:mbd=2:cmp=2:subcmp=2:trell=yes:v4mv=yes:aic=2:vglobal=1:aglobal=1 -ffourcc mp4v -of lavf -lavfopts format=mp4:$certify -o $work/ours.mp4"
  "-srate 44100 -vf scale=320:-2,harddup,expand=320:240:-1:-1:1 -ofps 15 -oac lavc -ovc lavc -lavcopts $avc:vrc_maxrate=300:vbitrate=300:abitrate=64 -of lavf -lavfopts format=mp4:$certify -o $work/ours-avc.mp4"
  "-srate 44100 -ovc frameno -oac mp3lame -lameopts cbr:br=128:mode=0 -of rawaudio -o $work/ours.mp3"
  "-srate 44100 -vf scale=640:-2,harddup,expand=640:480:-1:-1:1 -ofps 30 -oac lavc -ovc lavc -lavcopts $avc:vrc_maxrate=1000:vbitrate=1000:abitrate=128 -of lavf -lavfopts format=mp4:$certify -o $work/ours-avc640.mp4"
)
theirs=(
  "-vf fps=10,scale=176:-2,setsar=1,pad=176:144:-1:-1 -c:v h263 -b:v 100k -maxrate 100k -bufsize 100k -trellis 1 -g 100 -ac 1 -ar 8000 -c:a aac -b:a 12k -f 3gp $work/theirs.3gp"
  "-vf fps=10,scale=176:-2,setsar=1,pad=176:144:-1:-1 -c:v h263 -b:v 100k -maxrate 100k -bufsize 100k -trellis 1 -g 100 -ac 1 -ar 8000 -c:a aac -b:a 12k -f 3g2 $work/theirs.3g2"
  "-vf scale=320:-2,setsar=1,pad=320:240:-1:-1 -c:v mpeg4 -b:v 500k -maxrate 500k -bufsize 500k -mbd 2 -cmp 2 -subcmp 2 -trellis 1 -flags +mv4 -g 300 -c:a aac -b:a 128k -ar 44100 -ac 2 $work/theirs.mp4"
  "-vf fps=15,scale=320:-2,setsar=1,pad=320:240:-1:-1 -c:v libx264 -profile:v baseline -bf 0 -coder cavlc -g 150 -qmin 1 -qmax 31 -b:v 300k -maxrate 300k -bufsize 300k -c:a aac -b:a 64k -ar 44100 -ac 2 $work/theirs-avc.mp4"
  "-vn -c:a libmp3lame -b:a 128k -joint_stereo 0 -ar 44100 -ac 2 -f mp3 $work/theirs.mp3"
  "-vf fps=30,scale=640:-2,setsar=1,pad=640:480:-1:-1 -c:v libx264 -profile:v baseline -bf 0 -coder cavlc -g 300 -qmin 1 -qmax 31 -b:v 1000k -maxrate 1000k -bufsize 1000k -c:a aac -b:a 128k -ar 44100 -ac 2 $work/theirs-avc640.mp4"
)
outputs=(.3gp .3g2 .mp4 -avc.mp4 .mp3 -avc640.mp4) # each program's file: $work/ours.3gp, ...
references=(
  "fps=10,scale=176:-2,setsar=1,pad=176:144:-1:-1"
  "fps=10,scale=176:-2,setsar=1,pad=176:144:-1:-1"
  "scale=320:-2,setsar=1,pad=320:240:-1:-1"
  "fps=15,scale=320:-2,setsar=1,pad=320:240:-1:-1"
  ""
  "fps=30,scale=640:-2,setsar=1,pad=640:480:-1:-1"
)

# The SSIM of one program's output of row $1 against the source shown the same way.
quality() {
  local reference=${references[$1]}
  [ -n "$reference" ] || { echo "-"; return; }
  ssim_of "$work/$2${outputs[$1]}" "$src" "$reference"
}

names=("${formats[@]}")
ours_lines=() theirs_lines=()
for i in "${!formats[@]}"; do
  ours_lines+=("$engine $src ${ours[$i]} ${folder[*]}")
  theirs_lines+=("ffmpeg -nostdin -y -loglevel error -i $src ${theirs[$i]}")
done
. bench/sidebyside.sh
echo "load average before: $(load_average); $runs pairs; source $(basename "$src")"
side_by_side 34 format
echo "load average after: $(load_average)"
