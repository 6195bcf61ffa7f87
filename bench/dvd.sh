#!/usr/bin/env bash
# Times the engine's DVD conversions against the ffmpeg tool doing the same on the title's
# VOB file.
#
#   bench/dvd.sh [pairs]        (default 3 pairs per case)
#
# Authors a DVD-Video with one 60 s PAL title (chapters at 0 and 30 s, two AC-3 tracks, a
# subtitle shown for 2 s every 4 s) with ffmpeg, spumux and dvdauthor, then for each case
# runs the line the application builds and the ffmpeg command for the same result in
# alternating pairs, and prints the medians of wall time, CPU time and peak memory of each,
# side by side (bench/sidebyside.sh). The ffmpeg tool reads the VOB file directly (it cannot open
# dvd://), seeks to the chapter with -ss and lays the subtitle over with its overlay filter;
# it has no AMR-NB encoder, so its 3GP runs write AAC at 8 kHz mono instead.
# ENGINE overrides the engine (default build/bin/trellum-engine).
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${1:-3}
engine=${ENGINE:-build/bin/trellum-engine}
[ -x "$engine" ] || { echo "no engine at $engine: build it first" >&2; exit 1; }
for tool in ffmpeg spumux dvdauthor; do
  command -v "$tool" >/dev/null || { echo "$tool is needed" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "/usr/bin/time is needed (apt-get install time)" >&2; exit 1; }

work=$(mktemp -d /tmp/trellum-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home"

echo "authoring a 60 s DVD title in $work ..." >&2
(
  cd "$work"
  ffmpeg -nostdin -loglevel error -y \
    -f lavfi -i testsrc2=size=720x576:rate=25:duration=60 \
    -f lavfi -i sine=frequency=440:sample_rate=48000:duration=60 \
    -f lavfi -i sine=frequency=1000:sample_rate=48000:duration=60 \
    -map 0:v -map 1:a -map 2:a -target pal-dvd -aspect 4:3 -b:v 5000k title.mpg
  ffmpeg -nostdin -loglevel error -y -f lavfi -i color=white:size=200x60 -frames:v 1 \
    -pix_fmt rgba box.png
  {
    echo '<subpictures format="PAL"><stream>'
    for start in $(seq 0 4 56); do
      printf '<spu start="%d.5" end="%d.5" image="box.png" xoffset="260" yoffset="480"/>\n' \
        "$start" "$((start + 2))"
    done
    echo '</stream></subpictures>'
  } > subtitles.xml
  spumux -s 0 subtitles.xml < title.mpg > subtitled.mpg 2>/dev/null
  VIDEO_FORMAT=PAL dvdauthor -o disc -t -v pal+4:3 -a ac3+en,ac3+de -s en -c 0,30 \
    subtitled.mpg 2>/dev/null
  VIDEO_FORMAT=PAL dvdauthor -o disc -T 2>/dev/null
)
disc="$work/disc"
vob="$disc/VIDEO_TS/VTS_01_1.VOB"

certify="i_certify_that_my_video_stream_does_not_use_b_frames"
folder=(-currentfolder "$work/home/")
gp3="-af pan=1:0.5:0.5 -srate 8000 -vf scale=176:-2,harddup,expand=176:144:-1:-1:1 -ofps 10 -oac lavc -ovc lavc -lavcopts acodec=amr_nb:abitrate=122:vcodec=h263:vbitrate=100 -of lavf -lavfopts format=3gp:$certify -o $work/ours.3gp"
mp4="-srate 44100 -vf scale=-2:240,harddup,expand=320:240:-1:-1:1 -oac lavc -ovc lavc -lavcopts acodec=aac:abitrate=128:vcodec=mpeg4:vbitrate=500:vglobal=1:aglobal=1 -ffourcc mp4v -of lavf -lavfopts format=mp4:$certify -o $work/ours.mp4"
ffgp3="fps=10,scale=176:132,setsar=1,pad=176:144:-1:-1"
ffmp4="scale=320:240,setsar=1"

# name | engine words | ffmpeg words
cases=(
  "chapter 2, audio 129 to 3GP"
  "chapter 2, audio 129, subtitle to 3GP"
  "whole title, audio 128 to MP4"
)
ours=(
  "dvd://1 -dvd-device $disc -chapter 2-2 -aid 129 $gp3"
  "dvd://1 -dvd-device $disc -chapter 2-2 -aid 129 -sid 0 $gp3"
  "dvd://1 -dvd-device $disc -chapter 1-2 -aid 128 $mp4"
)
theirs=(
  "-ss 30 -t 30 -i $vob -map 0:v:0 -map 0:a:1 -vf $ffgp3 -c:v h263 -b:v 100k -ac 1 -ar 8000 -c:a aac -b:a 12k -f 3gp $work/ffmpeg.3gp"
  "-ss 30 -t 30 -i $vob -filter_complex [0:v:0][0:s:0]overlay,$ffgp3 -map 0:a:1 -c:v h263 -b:v 100k -ac 1 -ar 8000 -c:a aac -b:a 12k -f 3gp $work/ffmpeg.3gp"
  "-i $vob -map 0:v:0 -map 0:a:0 -vf $ffmp4 -c:v mpeg4 -b:v 500k -c:a aac -b:a 128k -ar 44100 -ac 1 $work/ffmpeg.mp4"
)

names=("${cases[@]}")
ours_lines=() theirs_lines=()
for i in "${!cases[@]}"; do
  ours_lines+=("$engine ${ours[$i]} ${folder[*]}")
  theirs_lines+=("ffmpeg -nostdin -y -loglevel error ${theirs[$i]}")
done
. bench/sidebyside.sh
echo "load average before: $(load_average); $runs pairs"
side_by_side 38 case
echo "load average after: $(load_average)"
