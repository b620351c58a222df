#!/usr/bin/env bash
# Makes the README's screenshot: kipwriter under a real X server (Xvfb, no
# window manager) with DejaVu Sans open, the outline window of "a" (typed
# into the font window, then Return) and both palettes, the whole screen
# saved as a PNG.
#
#   scripts/screenshot.sh [program] [picture]
#
# program: the kipwriter to run (default build/asan/program/kipwriter);
# picture: where the PNG goes (default docs/screenshot.png).  Needs Xvfb,
# xdotool and ImageMagick's import (scripts/deps.sh installs them).
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
program=${1:-$here/build/asan/program/kipwriter}
picture=${2:-$here/docs/screenshot.png}
font=$(fc-match -f '%{file}' 'DejaVu Sans:style=Book')
[ -x "$program" ] || { echo "no program at $program" >&2; exit 1; }
[ -f "$font" ] || { echo "DejaVu Sans is missing (fonts-dejavu-core)" >&2; exit 1; }

work=$(mktemp -d)
xvfb=""
kip=""
cleanup() {
  [ -n "$kip" ] && kill "$kip" 2>/dev/null || true
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A display of its own: Xvfb writes the number it took.
Xvfb -displayfd 3 -screen 0 1280x960x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$work/display")"

# The program in folders of its own, so no earlier settings or instance
# take part; the quit file ends it.
mkdir -p "$work/cfg" "$work/data" "$work/run"
chmod 700 "$work/run"
XDG_CONFIG_HOME="$work/cfg" XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work/run" \
  KIP_TEST_QUIT_FILE="$work/quit" QT_QPA_PLATFORM=xcb ASAN_OPTIONS=detect_leaks=0 \
  "$program" "$font" >"$work/kipwriter.log" 2>&1 &
kip=$!

xdotool search --sync --onlyvisible --name '^Kipwriter' >/dev/null
sleep 3  # the font opens after the frame shows
frame=$(xdotool search --onlyvisible --name '^Kipwriter' | head -1)
xdotool windowfocus "$frame" 2>/dev/null || true
xdotool type --delay 100 a
sleep 1
xdotool key Return
sleep 3  # the outline window opens and the palettes come forward
mkdir -p "$(dirname "$picture")"
import -window root "$picture"
touch "$work/quit"
for _ in $(seq 50); do kill -0 "$kip" 2>/dev/null || break; sleep 0.1; done
echo "wrote $picture"
