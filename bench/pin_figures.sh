#!/usr/bin/env bash
# Figures of pins under a private X server: the time from a pin request to
# its window mapped (median, bench/pin_figures.cpp), and the tray process's
# memory growth per open pin (smaps_rollup before and after twenty pins of a
# 1280x800 picture, then after closing them). Needs scripts/setup to have built.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin="$root/build/morvane"
cmake --build "$root/build" --target pin_figures morvane -j 2 >/dev/null

if [ -z "${PIN_FIGURES_INNER:-}" ]; then
  for n in $(seq 160 200); do [ -e /tmp/.X11-unix/X$n ] || { disp=":$n"; break; }; done
  Xvfb "$disp" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  trap 'kill $xvfb 2>/dev/null' EXIT
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${disp#:}" ] && break; sleep 0.1; done
  home=$(mktemp -d)
  DISPLAY=$disp HOME=$home NO_AT_BRIDGE=1 PIN_FIGURES_INNER=1 dbus-run-session -- bash "$0"
  rm -rf "$home"
  exit
fi

unset XDG_DATA_HOME XDG_CONFIG_HOME
"$root/build/pin_figures" 2>/dev/null

work=$(mktemp -d)
convert -size 1280x800 plasma:fractal -seed 7 PNG24:"$work/pic.png" 2>/dev/null ||
  convert -size 1280x800 gradient:'#2f6fdf'-'#f5a623' PNG24:"$work/pic.png"
"$bin" 2>"$work/stderr" &
app=$!
for _ in $(seq 300); do grep -qF "[screenshot] ready" "$work/stderr" 2>/dev/null && break; sleep 0.1; done
sleep 1
mem() { awk '/^(Rss|Pss):/ {printf "%s %d ", $1, $2}' "/proc/$app/smaps_rollup"; }
kb() { awk -v k="$1" '$0 ~ k {for (i = 1; i <= NF; i++) if ($i == k) print $(i + 1)}' <<<"$2"; }
pins() { xdotool search --onlyvisible --name '^Закреплённый снимок$' 2>/dev/null | wc -l; }
# One pin first, so that what every pin shares (the toolkit's first window) is not counted per pin.
"$bin" --pin "$work/pic.png" 2>/dev/null
for _ in $(seq 100); do [ "$(pins)" -eq 1 ] && break; sleep 0.1; done
sleep 1
before=$(mem)
n=20
for _ in $(seq $n); do "$bin" --pin "$work/pic.png" 2>/dev/null; done
for _ in $(seq 300); do [ "$(pins)" -eq $((n + 1)) ] && break; sleep 0.1; done
sleep 1
after=$(mem)
"$bin" --action close_all_pins 2>/dev/null
for _ in $(seq 100); do [ "$(pins)" -eq 0 ] && break; sleep 0.1; done
sleep 1
closed=$(mem)
echo "tray process with one pin:     $before(kB)"
echo "with $((n + 1)) pins of 1280x800:    $after(kB)"
echo "after closing them all:        $closed(kB)"
echo "growth per open pin: Rss $(( ($(kb Rss: "$after") - $(kb Rss: "$before")) / n )) kB," \
  "Pss $(( ($(kb Pss: "$after") - $(kb Pss: "$before")) / n )) kB (the picture itself: $((1280 * 800 * 4 / 1024)) kB)"
kill "$app"
wait "$app" 2>/dev/null || true
rm -rf "$work"
