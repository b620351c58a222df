#!/usr/bin/env bash
# Makes the README's screenshots: kipwriter under a real X server (Xvfb, no
# window manager), each picture the screen trimmed to the program's windows.
#
#   scripts/screenshot.sh [program] [folder]
#
# program: the kipwriter to run (default build/asan/program/kipwriter);
# folder: where the PNGs go (default docs/).  The pictures:
#   screenshot-font.png      DejaVu Sans open: the font window
#   screenshot-outline.png   the outline window of "a" (typed, then Return)
#                            with the tool and layers palettes
#   screenshot-metrics.png   the metrics window (Ctrl+K) with a typed sample
#   screenshot-bitmap.png    Terminus' 12 pixel strike: the bitmap window of
#                            "a" (Ctrl+J) with the bitmap palette
# Needs Xvfb, xdotool and ImageMagick (scripts/deps.sh installs them).
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
program=${1:-$here/build/asan/program/kipwriter}
folder=${2:-$here/docs}
outline_font=$(fc-match -f '%{file}' 'DejaVu Sans:style=Book')
bitmap_font=/usr/share/fonts/opentype/terminus/terminus-normal.otb
[ -x "$program" ] || { echo "no program at $program" >&2; exit 1; }
[ -f "$outline_font" ] || { echo "DejaVu Sans is missing (fonts-dejavu-core)" >&2; exit 1; }
[ -f "$bitmap_font" ] || { echo "Terminus is missing (fonts-terminus-otb)" >&2; exit 1; }
mkdir -p "$folder"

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
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$work/display")"

# Starts the program on a font in folders of its own (no earlier settings
# or instance take part) and waits for its font window.
start() {
  local run="$work/run$1"
  mkdir -p "$run/cfg" "$run/data" "$run/rt"
  chmod 700 "$run/rt"
  XDG_CONFIG_HOME="$run/cfg" XDG_DATA_HOME="$run/data" XDG_RUNTIME_DIR="$run/rt" \
    KIP_TEST_QUIT_FILE="$run/quit" QT_QPA_PLATFORM=xcb ASAN_OPTIONS=detect_leaks=0 \
    "$program" "$2" >"$run/kipwriter.log" 2>&1 &
  kip=$!
  quitfile="$run/quit"
  xdotool search --sync --onlyvisible --name '^Kipwriter' >/dev/null
  # The font window comes when the font is read.
  for _ in $(seq 600); do
    [ "$(xdotool search --onlyvisible --name "$3" 2>/dev/null | wc -l)" -gt 0 ] && break
    sleep 0.1
  done
  sleep 2
  frame=$(xdotool search --onlyvisible --name '^Kipwriter' | head -1)
  xdotool windowfocus "$frame" 2>/dev/null || true
}

stop() {
  touch "$quitfile"
  for _ in $(seq 100); do kill -0 "$kip" 2>/dev/null || break; sleep 0.1; done
  kill "$kip" 2>/dev/null || true
  kip=""
}

# The whole screen, trimmed to what is not the black background.
shot() {
  sleep "${2:-2}"
  import -window root "$work/screen.png"
  convert "$work/screen.png" -bordercolor black -border 1 -trim +repage "$folder/$1"
  echo "wrote $folder/$1"
}

start 1 "$outline_font" 'DejaVu Sans'
shot screenshot-font.png
xdotool type --delay 100 a
sleep 1
xdotool key Return
shot screenshot-outline.png 4
xdotool key ctrl+F4
sleep 1
xdotool key ctrl+k
sleep 3
xdotool type --delay 60 'Kipwriter'
shot screenshot-metrics.png 3
stop

start 2 "$bitmap_font" 'Terminus'
xdotool type --delay 100 a
sleep 1
xdotool key ctrl+j
shot screenshot-bitmap.png 4
stop
