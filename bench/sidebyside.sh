# shellcheck shell=bash disable=SC2154 # $work, $runs and the arrays come from the caller
# The side-by-side table of bench/encode.sh and bench/dvd.sh, and the helpers the benches
# share; source it after setting $work (a scratch folder) and $runs.
#
# side_by_side WIDTH TITLE prints one row per entry of the arrays names, ours_lines and
# theirs_lines: our engine's command and the ffmpeg tool's command for the same result (each
# a string split at blanks), run in alternating pairs $runs times (ours first in odd pairs,
# theirs first in even ones, so that neither always runs on a warmer machine). Each row gives
# the medians of wall time (s), CPU time (s, user + system, all threads) and peak memory (MB,
# maximum resident set) of each program and the ratios of the medians. When the caller defines
# quality (a function taking the row's index and "ours" or "theirs" and printing one number,
# run after the timed runs on the files the last pair wrote), its figures end the row.

# Prints "seconds cpu-seconds kilobytes" of one run; the command's own output is dropped.
measure() {
  /usr/bin/time -o "$work/time.txt" -f '%e %U %S %M' "$@" >/dev/null 2>"$work/stderr.txt" ||
    { echo "failed: $*" >&2; cat "$work/stderr.txt" >&2; exit 1; }
  tail -1 "$work/time.txt" | awk '{ printf "%s %.2f %s\n", $1, $2 + $3, $4 }'
}

median() { # of the numbers on standard input, one a line
  sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# ssim_of OUTPUT SOURCE REFERENCE [CROP]: the SSIM (all planes) of OUTPUT's pictures, put
# through the filters CROP first when given, against SOURCE's put through the filters
# REFERENCE (the same rate, scale and padding as the output).
ssim_of() {
  local crop=${4:+$4,}
  ffmpeg -nostdin -hide_banner -i "$1" -i "$2" -lavfi \
    "[0:v]${crop}setsar=1,format=yuv420p[main];[1:v]$3,format=yuv420p[reference];[main][reference]ssim" \
    -f null - 2>&1 | sed -n 's/.* All:\([0-9.]*\).*/\1/p' | tail -1
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else printf "-" }'; }

load_average() { cut -d' ' -f1-3 /proc/loadavg; }

side_by_side() {
  local width=$1 title=$2 i n t c m
  printf "%-${width}s %7s %7s %6s %7s %7s %6s %7s %7s %6s" "$title" "ours s" "ffm s" "time×" \
    "ours cpu" "ffm cpu" "cpu×" "ours MB" "ffm MB" "mem×"
  declare -F quality >/dev/null && printf " %9s %9s" "ours SSIM" "ffm SSIM"
  printf "\n"
  for i in "${!names[@]}"; do
    local ours_t=() ours_c=() ours_m=() theirs_t=() theirs_c=() theirs_m=()
    for n in $(seq "$runs"); do
      local order=(ours theirs)
      ((n % 2 == 0)) && order=(theirs ours)
      for who in "${order[@]}"; do
        if [ "$who" = ours ]; then
          # shellcheck disable=SC2086 # the lines are word lists
          read -r t c m < <(measure ${ours_lines[$i]})
          ours_t+=("$t") ours_c+=("$c") ours_m+=("$m")
        else
          # shellcheck disable=SC2086
          read -r t c m < <(measure ${theirs_lines[$i]})
          theirs_t+=("$t") theirs_c+=("$c") theirs_m+=("$m")
        fi
      done
    done
    local ot oc om tt tc tm
    ot=$(printf '%s\n' "${ours_t[@]}" | median)
    oc=$(printf '%s\n' "${ours_c[@]}" | median)
    om=$(printf '%s\n' "${ours_m[@]}" | median)
    tt=$(printf '%s\n' "${theirs_t[@]}" | median)
    tc=$(printf '%s\n' "${theirs_c[@]}" | median)
    tm=$(printf '%s\n' "${theirs_m[@]}" | median)
    printf "%-${width}s %7.2f %7.2f %6s %7.2f %7.2f %6s %7.1f %7.1f %6s" "${names[$i]}" \
      "$ot" "$tt" "$(ratio "$ot" "$tt")" "$oc" "$tc" "$(ratio "$oc" "$tc")" \
      "$(awk -v k="$om" 'BEGIN { print k / 1024 }')" "$(awk -v k="$tm" 'BEGIN { print k / 1024 }')" \
      "$(ratio "$om" "$tm")"
    declare -F quality >/dev/null && printf " %9s %9s" "$(quality "$i" ours)" "$(quality "$i" theirs)"
    printf "\n"
  done
}
