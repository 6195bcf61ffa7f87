# The side-by-side table of bench/encode.sh and bench/dvd.sh; source it after setting $work
# (a scratch folder) and $runs.
#
# side_by_side WIDTH TITLE prints one row per entry of the arrays names, ours_lines and
# theirs_lines: our engine's command and the ffmpeg tool's command for the same result (each
# a string split at blanks), run alternately $runs times, with the best wall time (s) and
# peak memory (MB, maximum resident set) of each and their ratios.

# Prints "seconds kilobytes" of one run; the command's own output is dropped.
measure() {
  /usr/bin/time -o "$work/time.txt" -f '%e %M' "$@" >/dev/null 2>"$work/stderr.txt" ||
    { echo "failed: $*" >&2; cat "$work/stderr.txt" >&2; exit 1; }
  tail -1 "$work/time.txt"
}

best() { # keeps the smallest of each column over the runs
  sort -n | head -1
}

side_by_side() {
  local width=$1 title=$2 i t m ot om tt tm
  printf "%-${width}s %10s %10s %10s %10s %8s %8s\n" "$title" "ours s" "ffmpeg s" "ours MB" \
    "ffmpeg MB" "time x" "mem x"
  for i in "${!names[@]}"; do
    local ours_t=() ours_m=() theirs_t=() theirs_m=()
    for _ in $(seq "$runs"); do
      # shellcheck disable=SC2086 # the lines are word lists
      read -r t m < <(measure ${ours_lines[$i]})
      ours_t+=("$t"); ours_m+=("$m")
      # shellcheck disable=SC2086
      read -r t m < <(measure ${theirs_lines[$i]})
      theirs_t+=("$t"); theirs_m+=("$m")
    done
    ot=$(printf '%s\n' "${ours_t[@]}" | best)
    om=$(printf '%s\n' "${ours_m[@]}" | best)
    tt=$(printf '%s\n' "${theirs_t[@]}" | best)
    tm=$(printf '%s\n' "${theirs_m[@]}" | best)
    printf "%-${width}s %10.2f %10.2f %10.1f %10.1f %8.2f %8.2f\n" "${names[$i]}" "$ot" "$tt" \
      "$(echo "$om / 1024" | bc -l)" "$(echo "$tm / 1024" | bc -l)" \
      "$(echo "$ot / $tt" | bc -l)" "$(echo "$om / $tm" | bc -l)"
  done
}
