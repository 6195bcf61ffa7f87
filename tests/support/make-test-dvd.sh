#!/bin/sh
# Makes the small DVD-Video the engine's tests read: make-test-dvd.sh FOLDER creates FOLDER
# (it must not exist) with the disc in FOLDER/VIDEO_TS.
#
#   Title 1: 6 s, chapters at 0, 2 and 4 s. AC-3 audio 128 "en" (a 440 Hz tone) and 129
#            "de" (1000 Hz). Subtitle stream 0 "en": a white box of 200x60 at (260, 480),
#            shown from 0.5 to 1.5 s, 2.5 to 3.5 s and 4.5 to 5.5 s.
#   Title 2: 4 s, chapters at 0 and 2 s. MPEG audio 0 "fr" (660 Hz). No subtitles.
#
# Pictures are PAL 720x576 4:3 at 25 fps with a closed GOP every 10 frames, so that the
# chapters fall on GOPs. Needs ffmpeg, spumux and dvdauthor (the dvdauthor package).
set -eu
target=$1
work=$(mktemp -d "${target}.work.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

ff="ffmpeg -nostdin -loglevel error -y"
video="-target pal-dvd -aspect 4:3 -b:v 1500k -g 10 -bf 2 -flags +cgop -sc_threshold 1000000000"
$ff -f lavfi -i testsrc2=size=720x576:rate=25:duration=6 \
    -f lavfi -i sine=frequency=440:sample_rate=48000:duration=6 \
    -f lavfi -i sine=frequency=1000:sample_rate=48000:duration=6 \
    -map 0:v -map 1:a -map 2:a $video title1.mpg
$ff -f lavfi -i testsrc2=size=720x576:rate=25:duration=4 \
    -f lavfi -i sine=frequency=660:sample_rate=48000:duration=4 \
    $video -c:a mp2 -b:a 192k title2.mpg
$ff -f lavfi -i color=white:size=200x60 -frames:v 1 -pix_fmt rgba box.png

cat > subtitles.xml <<'XML'
<subpictures format="PAL">
  <stream>
    <spu start="00:00:00.50" end="00:00:01.50" image="box.png" xoffset="260" yoffset="480"/>
    <spu start="00:00:02.50" end="00:00:03.50" image="box.png" xoffset="260" yoffset="480"/>
    <spu start="00:00:04.50" end="00:00:05.50" image="box.png" xoffset="260" yoffset="480"/>
  </stream>
</subpictures>
XML
spumux -s 0 subtitles.xml < title1.mpg > title1-subtitled.mpg 2>spumux.log ||
    { cat spumux.log >&2; exit 1; }

export VIDEO_FORMAT=PAL
author() {
    dvdauthor "$@" 2>>dvdauthor.log || { cat dvdauthor.log >&2; exit 1; }
}
author -o disc -t -v pal+4:3 -a ac3+en,ac3+de -s en -c 0,2,4 title1-subtitled.mpg
author -o disc -t -v pal+4:3 -a mp2+fr -c 0,2 title2.mpg
author -o disc -T

# -T: never into a folder another run made meanwhile.
mv -T disc "$target"
