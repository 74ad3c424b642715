#!/usr/bin/env bash
# Figures of text recognition: the time to read a 2880x1800 and a 1440x900
# screenshot (median of five reads, one thread at the lowest priority as the
# app reads), the share of the words on the fixture pages found; and in the
# real tray application under a private X server, the time from the end of
# a selection to the beautify window shown, with recognition on
# (history.save_text) and off. Needs scripts/setup to have built.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build"
cmake --build "$build" --target ocr_figures x11_close morvane -j 2 >/dev/null
work=$(mktemp -d)
cleanup() {
  for p in ${pids:-}; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

node "$root/tests/ocr/fixtures/render.mjs" "$work/shots" \
  article:article:1280x800@1 terminal:terminal:1000x620@1 dialog:dialog:900x600@1 \
  screen-1x:article:1440x900@1 screen-2x:article:1440x900@2 >/dev/null
echo "Reading shots (one thread, nice 19, $(nproc) cores):"
nice -n 19 "$build/ocr_figures" "$work/shots" screen-2x screen-1x article terminal dialog

# Capture to beautify window, in the tray application.
for n in $(seq 160 200); do [ -e /tmp/.X11-unix/X$n ] || { disp=":$n"; break; }; done
Xvfb "$disp" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
pids=$!
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${disp#:}" ] && break; sleep 0.1; done
export DISPLAY=$disp NO_AT_BRIDGE=1
# A screen full of text: the article page, shown at the top left.
display -geometry +0+0 "$work/shots/screen-1x.png" &
pids="$pids $!"
sleep 2

wait_for() {  # wait_for SECONDS COMMAND...
  local t=$1; shift
  for _ in $(seq $((t * 100))); do "$@" >/dev/null 2>&1 && return 0; sleep 0.01; done
  return 1
}
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

# One tray application on a fresh home with history.save_text true or false:
# nine selections, each timed from the button's release to the beautify
# window shown, and with recognition on, to the shot's text stored.
run_mode() {
  local home="$work/home-$1"
  mkdir -p "$home"
  HOME=$home "$build/morvane" call get_config >/dev/null 2>&1
  sed -i "s/\"save_text\": [a-z]*/\"save_text\": $1/" "$home/.local/share/org.morvane.Morvane/config.json"
  HOME=$home dbus-run-session -- bash -c '
    bin=$1 close=$2 reading=$3
    hist=$HOME/.local/share/org.morvane.Morvane/history
    "$bin" 2>"$HOME/stderr" &
    app=$!
    for _ in $(seq 3000); do grep -qF "[screenshot] ready" "$HOME/stderr" && break; sleep 0.01; done
    for i in $(seq 9); do
      xdotool mousemove 20 20 key super+shift+2
      for _ in $(seq 1000); do "$close" --grabbed && break; sleep 0.01; done
      xdotool mousedown 1; sleep 0.15; xdotool mousemove 700 400; sleep 0.15; xdotool mousemove 1420 900; sleep 0.15
      start=$(date +%s%N)
      xdotool mouseup 1
      for _ in $(seq 4000); do xdotool search --onlyvisible --name "^Оформление\$" >/dev/null 2>&1 && break; sleep 0.005; done
      echo "shown $(( ($(date +%s%N) - start) / 1000000 ))"
      if [ "$reading" = true ]; then
        newest=$(ls -t "$hist"/shot_*.png | head -1)
        for _ in $(seq 12000); do grep -qF "\"lines\":[{" "${newest%.png}.json" 2>/dev/null && break; sleep 0.01; done
        echo "read $(( ($(date +%s%N) - start) / 1000000 ))"
      fi
      for w in $(xdotool search --onlyvisible --name "^Оформление\$"); do "$close" "$w"; done
      sleep 1
    done
    kill $app
  ' _ "$build/morvane" "$build/x11_close" "$1" >"$work/mode-$1" 2>/dev/null || true
  local label=off
  [ "$1" = true ] && label=on
  echo "  recognition $label: end of selection to beautify window $(awk '/^shown/ {print $2}' "$work/mode-$1" | median) ms" \
    "(median; $(awk '/^shown/ {printf "%s ", $2}' "$work/mode-$1")ms)"
  if [ "$1" = true ]; then
    echo "    its text stored $(awk '/^read/ {print $2}' "$work/mode-$1" | median) ms after the selection" \
      "(median; $(awk '/^read/ {printf "%s ", $2}' "$work/mode-$1")ms)"
  fi
}
echo "Capture to beautify window (1400x880 selection of a page of text):"
run_mode false
run_mode true
