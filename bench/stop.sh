#!/usr/bin/env bash
# Times how fast a conversion stops, and what the batch run costs over the engines it runs.
#
#   bench/stop.sh [runs] [jobs]        (default 7 runs, 20 jobs)
#
# (a) Stop: converts a 60 s 1280x720 H.264 clip with stereo AAC into three formats, with the
#     line the application builds and with the ffmpeg tool doing the same conversion; 1.5 s
#     after the start it stops the run the way each program is meant to be stopped (ours: 2
#     written into vctrl.dat, as the application's Stop does; ffmpeg: 'q' on its standard
#     input, and SIGINT, as Ctrl+C in its terminal) and times from the command to the
#     program's exit (the output finished, its index written, the temporary file renamed).
#     Each stopped output must play. Prints the median and the worst of the runs (ms).
# (b) The batch run: a project of N jobs, each a 1 s 176x144 clip to MP4, converted by
#     `trellum --convert` against the same N engine lines (`trellum --commands`) run one after
#     another directly, and the check that Convert runs first (`trellum --check`) timed on its
#     own. Prints the median and the best of the runs and, per job, the run's cost over the
#     engine lines and its cost over the engine lines and the check (the program's start and
#     the run's end included). The best is the steadier figure on a machine shared with other
#     work: each side's median moves with what else runs beside it.
#
# The two sides run alternately; `uptime`'s load average is printed first. TRELLUM overrides
# the program (default build/bin/trellum), ENGINE the engine (default: the one beside it).
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${1:-7}
jobs=${2:-20}
app=${TRELLUM:-build/bin/trellum}
engine=${ENGINE:-$(dirname "$app")/trellum-engine}
[ -x "$app" ] && [ -x "$engine" ] || { echo "no program at $app or $engine: build first" >&2; exit 1; }
command -v ffmpeg >/dev/null && command -v ffprobe >/dev/null ||
  { echo "ffmpeg and ffprobe are needed" >&2; exit 1; }
export TRELLUM_ENGINE=$engine

work=$(mktemp -d /tmp/trellum-bench-XXXXXX)
trap 'exec 3>&- 2>/dev/null; rm -rf "$work"' EXIT
export TRELLUM_HOME="$work/home"
mkdir -p "$TRELLUM_HOME" "$work/clips" "$work/out"
uptime

# Microseconds since the epoch, without starting a process.
now() { local t=${EPOCHREALTIME/[.,]/}; echo "$t"; }
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
worst() { sort -n | tail -1; }
over_lines=() over_both=()
plays() { # the file decodes to its end without an error
  [ -s "$1" ] && [ -z "$(ffmpeg -nostdin -v error -i "$1" -f null - 2>&1)" ] ||
    { echo "$1 does not play" >&2; exit 1; }
}

# --- (a) stop ---------------------------------------------------------------------------
src="$work/source.mp4"
echo "making a 60 s 1280x720 clip ..." >&2
ffmpeg -nostdin -loglevel error -y \
  -f lavfi -i "testsrc2=size=1280x720:rate=25:duration=60" \
  -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=60" -ac 2 \
  -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -b:a 128k "$src"

certify="i_certify_that_my_video_stream_does_not_use_b_frames"
names=("3GP h263 176x144 + AAC" "MP4 mpeg4 320x240 + AAC" "MP4 h264 320x240 + AAC")
ours=(
  "-af pan=1:0.5:0.5 -srate 8000 -vf scale=176:-2,harddup,expand=176:144:-1:-1:1 -ofps 10 -oac lavc -ovc lavc -lavcopts acodec=aac:abitrate=12:vcodec=h263:vbitrate=100 -of lavf -lavfopts format=3gp:$certify -o $work/ours.3gp"
  "-srate 44100 -vf scale=320:-2,harddup,expand=320:240:-1:-1:1 -oac lavc -ovc lavc -lavcopts acodec=aac:abitrate=128:vcodec=mpeg4:vbitrate=500:mbd=2:cmp=2:subcmp=2:trell=yes:v4mv=yes:aic=2:vglobal=1:aglobal=1 -ffourcc mp4v -of lavf -lavfopts format=mp4:$certify -o $work/ours.mp4"
  "-srate 44100 -vf scale=320:-2,harddup,expand=320:240:-1:-1:1 -ofps 15 -oac lavc -ovc lavc -lavcopts keyint=500:level=13:vqmin=1:vqmax=31:vrc_maxrate=300:vratetol=10:bit_exact:coder=0:aglobal=1:vglobal=1:vcodec=h264:acodec=aac:vbitrate=300:abitrate=64 -of lavf -lavfopts format=mp4:$certify -o $work/ours-avc.mp4"
)
theirs=(
  "-vf fps=10,scale=176:-2,setsar=1,pad=176:144:-1:-1 -c:v h263 -b:v 100k -ac 1 -ar 8000 -c:a aac -b:a 12k -movflags +faststart -f 3gp $work/ffmpeg.3gp"
  "-vf scale=320:-2,setsar=1,pad=320:240:-1:-1 -c:v mpeg4 -b:v 500k -mbd 2 -cmp 2 -subcmp 2 -trellis 1 -flags +mv4 -c:a aac -b:a 128k -ar 44100 -ac 2 -movflags +faststart $work/ffmpeg.mp4"
  "-vf fps=15,scale=320:-2,setsar=1,pad=320:240:-1:-1 -c:v libx264 -profile:v baseline -level 13 -bf 0 -coder cavlc -g 500 -qmin 1 -qmax 31 -b:v 300k -maxrate 300k -bufsize 300k -c:a aac -b:a 64k -ar 44100 -ac 2 -movflags +faststart $work/ffmpeg-avc.mp4"
)
outputs() { echo "${ours[$1]##* }" "${theirs[$1]##* }"; }

control="$TRELLUM_HOME/vctrl.dat"
command_record() { # the 32-byte control record with command $1, as the application writes it
  printf '%b' "\\x0$1\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\x80\\x3f\\0\\0\\0\\0\\x01\\0\\0\\0\\0\\0\\0\\0"
}
lead=1.5 # seconds of converting before the stop

stop_ours() { # line -> ms from the stop command to the exit
  local pid t0 t1
  command_record 0 >"$control"
  # shellcheck disable=SC2086 # the line is a word list
  "$engine" $src $1 -currentfolder "$TRELLUM_HOME/" 2>"$work/stderr.txt" &
  pid=$!
  sleep "$lead"
  t0=$(now)
  command_record 2 >"$control"
  wait "$pid" || { echo "the engine failed:" >&2; cat "$work/stderr.txt" >&2; exit 1; }
  t1=$(now)
  echo $(((t1 - t0) / 1000))
}

stop_ffmpeg() { # how (q | int) line -> ms from the stop command to the exit
  local pid t0 t1 status=0
  rm -f "$work/keys"
  mkfifo "$work/keys"
  # shellcheck disable=SC2086
  ffmpeg -y -loglevel error -i $src $2 <"$work/keys" 2>"$work/stderr.txt" &
  pid=$!
  exec 3>"$work/keys"
  sleep "$lead"
  t0=$(now)
  if [ "$1" = q ]; then printf q >&3; else kill -INT "$pid"; fi
  wait "$pid" || status=$?
  t1=$(now)
  exec 3>&-
  # ffmpeg ends with status 255 after SIGINT, having finished its output all the same.
  [ "$status" -eq 0 ] || [ "$1" = int ] ||
    { echo "ffmpeg failed:" >&2; cat "$work/stderr.txt" >&2; exit 1; }
  echo $(((t1 - t0) / 1000))
}

printf "\n(a) from the stop command to the exit, %s runs, %s s into the conversion (ms)\n" "$runs" "$lead"
printf "%-26s %14s %14s %14s\n" "conversion" "ours (vctrl)" "ffmpeg (q)" "ffmpeg (INT)"
printf "%-26s %14s %14s %14s\n" "" "median/worst" "median/worst" "median/worst"
for i in "${!names[@]}"; do
  a=() b=() c=()
  read -r ours_out theirs_out < <(outputs "$i")
  for _ in $(seq "$runs"); do
    a+=("$(stop_ours "${ours[$i]}")"); plays "$ours_out"
    b+=("$(stop_ffmpeg q "${theirs[$i]}")"); plays "$theirs_out"
    c+=("$(stop_ffmpeg int "${theirs[$i]}")"); plays "$theirs_out"
  done
  printf "%-26s %14s %14s %14s\n" "${names[$i]}" \
    "$(printf '%s\n' "${a[@]}" | median)/$(printf '%s\n' "${a[@]}" | worst)" \
    "$(printf '%s\n' "${b[@]}" | median)/$(printf '%s\n' "${b[@]}" | worst)" \
    "$(printf '%s\n' "${c[@]}" | median)/$(printf '%s\n' "${c[@]}" | worst)"
done

# --- (b) the batch run's cost per job ---------------------------------------------------
echo "making a $jobs-job list ..." >&2
ffmpeg -nostdin -loglevel error -y \
  -f lavfi -i "testsrc2=size=176x144:rate=10:duration=1" \
  -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=1" \
  -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac "$work/tiny.mp4"
for i in $(seq "$jobs"); do ln "$work/tiny.mp4" "$work/clips/$i.mp4"; done
"$app" --add "$work"/clips/*.mp4 --project "$work/list.vpt" --format 2 --output "$work/out" >/dev/null
"$app" --commands "$work/list.vpt" >"$work/lines.txt"
[ "$(wc -l <"$work/lines.txt")" -eq "$jobs" ] || { echo "the list does not hold $jobs jobs" >&2; exit 1; }

direct() { # the engine lines one after another, as a shell runs them
  local line
  while read -r line; do
    # The lines quote their paths as the engine's command-line rules want; these paths hold
    # no blank or quote, so the shell reads them alike.
    eval "$line" 2>/dev/null </dev/null || { echo "failed: $line" >&2; exit 1; }
  done <"$work/lines.txt"
}
timed() { local t0 t1; rm -f "$work"/out/*; t0=$(now); "$@" >/dev/null 2>&1 </dev/null; t1=$(now); echo $(((t1 - t0) / 1000)); }

# (a) left the stop command in the folder: the direct runs would obey it.
command_record 0 >"$control"
batch=() lines=() check=()
for _ in $(seq "$runs"); do
  batch+=("$(timed "$app" --convert "$work/list.vpt")")
  [ "$(find "$work/out" -type f | wc -l)" -eq "$jobs" ] || { echo "the batch did not convert every job" >&2; exit 1; }
  lines+=("$(timed direct)")
  check+=("$(timed "$app" --check "$work/list.vpt")")
done
best() { sort -n | head -1; }
per_job() { echo "scale=1; ($1) / $jobs" | bc -l; }
row() { # name values...
  local name=$1
  shift
  printf "  %-40s %8s %8s\n" "$name" "$(printf '%s\n' "$@" | median)" "$(printf '%s\n' "$@" | best)"
}
printf "\n(b) %s jobs of a 1 s clip to MP4, %s runs (ms)\n" "$jobs" "$runs"
printf "  %-40s %8s %8s\n" "" "median" "best"
row "trellum --convert" "${batch[@]}"
row "the engine lines directly" "${lines[@]}"
row "trellum --check alone" "${check[@]}"
for stat in median best; do
  tb=$(printf '%s\n' "${batch[@]}" | $stat)
  tl=$(printf '%s\n' "${lines[@]}" | $stat)
  tc=$(printf '%s\n' "${check[@]}" | $stat)
  over_lines+=("$(per_job "$tb - $tl")")
  over_both+=("$(per_job "$tb - $tl - $tc")")
done
printf "  %-40s %8s %8s\n" "per job, over the engine lines" "${over_lines[@]}"
printf "  %-40s %8s %8s\n" "per job, over the engine lines and check" "${over_both[@]}"
