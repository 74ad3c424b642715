#!/usr/bin/env bash
# Figures of the beautify page: the built page's script and style sizes
# (gzip -9), and in the real desktop shell under a private X server, the time
# from the window shown to its first preview decoded and the previews shown
# per second while a slider is dragged. Needs scripts/setup to have built.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dist="$root/web/dist"
cmake --build "$root/build" --target page_figures -j 2 >/dev/null

gz() { gzip -9c "$1" | wc -c; }
echo "beautify page, gzip -9 (raw):"
total=0
# What the page loads: the HTML and every script and sheet it names.
for f in "$dist"/beautify.html $(grep -o 'assets/[^"]*\.\(js\|css\)' "$dist"/beautify.html | sort -u | sed "s|^|$dist/|"); do
  n=$(gz "$f")
  total=$((total + n))
  printf '  %-28s %6d B (%d B)\n' "$(basename "$f")" "$n" "$(wc -c <"$f")"
done
echo "  all it loads                 $total B"

for n in $(seq 160 200); do [ -e /tmp/.X11-unix/X$n ] || { disp=":$n"; break; }; done
Xvfb "$disp" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null' EXIT
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${disp#:}" ] && break; sleep 0.1; done
home=$(mktemp -d)
DISPLAY=$disp HOME=$home NO_AT_BRIDGE=1 dbus-run-session -- "$root/build/page_figures" 2>/dev/null
rm -rf "$home"
