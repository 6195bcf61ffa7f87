#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what lands there: both programs,
# the user guide where the program looks for it, the desktop entry (valid, naming the
# installed program and icon), the icon, and that the installed program finds the engine
# installed beside it.
# Usage: check-install.sh BUILD_DIR
set -euo pipefail

build=${1:?usage: check-install.sh BUILD_DIR}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

cmake --install "$build" --prefix "$prefix" >"$work/install.log" ||
  { cat "$work/install.log" >&2; echo "FAIL: cmake --install" >&2; exit 1; }

for program in bin/trellum bin/trellum-engine; do
  [ -x "$prefix/$program" ] || fail "$program is not installed as a program"
done
for file in share/trellum/help/index.html share/trellum/help/style.css \
  share/applications/trellum.desktop share/icons/hicolor/scalable/apps/trellum.svg; do
  [ -s "$prefix/$file" ] || fail "$file is missing or empty"
done
# Nothing further can be checked without these.
[ "$failures" -eq 0 ] || exit 1

# The program opens <program folder>/../share/trellum/help/index.html.
[ -f "$prefix/bin/../share/trellum/help/index.html" ] ||
  fail "the guide is not where the installed program looks for it"

# Every page and style sheet a page of the guide links to is installed with it.
help=$prefix/share/trellum/help
for page in "$help"/*.html; do
  for target in $(grep -o 'href="[^"]*"' "$page" | sed 's/^href="//; s/"$//; s/#.*//' | sort -u); do
    case $target in
    '' | http:* | https:* | mailto:*) continue ;;
    esac
    [ -f "$help/$target" ] || fail "$(basename "$page") links to $target, which is not installed"
  done
done

desktop=$prefix/share/applications/trellum.desktop
if ! desktop-file-validate "$desktop" >"$work/validate.log" 2>&1 || [ -s "$work/validate.log" ]; then
  cat "$work/validate.log" >&2
  fail "desktop-file-validate reports problems with trellum.desktop"
fi
exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
icon_name=$(sed -n 's/^Icon=//p' "$desktop")
[ -x "$prefix/bin/$exec_name" ] || fail "Exec=$exec_name names no installed program"
[ -f "$prefix/share/icons/hicolor/scalable/apps/$icon_name.svg" ] ||
  fail "Icon=$icon_name names no installed icon"
grep -q 'viewBox="0 0 256 256"' "$prefix/share/icons/hicolor/scalable/apps/trellum.svg" ||
  fail "the icon is not a 256x256 SVG"

# The installed program, moved away from the build, finds the engine installed beside it.
ffmpeg -v error -f lavfi -i testsrc=duration=1:size=160x120:rate=10 \
  -f lavfi -i sine=duration=1 -shortest "$work/clip.avi"
mkdir -p "$work/out"
if ! (cd "$work" && env -u TRELLUM_ENGINE TRELLUM_HOME="$work/home" \
  "$prefix/bin/trellum" --add clip.avi --project p.vpt --output out >add.log 2>&1) ||
  ! grep -q "^added $work/clip.avi as job 1: $work/out/clip.3gp\$" "$work/add.log"; then
  cat "$work/add.log" >&2
  fail "the installed trellum could not probe a clip with the installed engine"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "install tree OK"
