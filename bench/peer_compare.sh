#!/usr/bin/env bash
# The same beautify job — 2880x1800 screenshot-like input, rounded corners,
# drop shadow, two-stop linear gradient at 135 degrees, 9 % padding, output
# scale 2, PNG — through ImageMagick `convert` and through `morvane beautify`.
# Prints both medians (wall and CPU) and the ratios.
# Usage: bench/peer_compare.sh [BUILD_DIR] [RUNS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
runs=${2:-3}
bin=$build/morvane
[ -x "$bin" ] || { echo "peer_compare: $bin not built" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Input: a window with a title bar, a sidebar, rows of "text" and a chart.
convert -size 2880x1800 xc:'rgb(246,247,250)' \
  -fill 'rgb(228,230,235)' -draw 'rectangle 0,0 2879,89' \
  -fill 'rgb(236,238,243)' -draw 'rectangle 0,90 575,1799' \
  -fill 'rgb(60,60,60)' -draw "$(for y in $(seq 190 42 1750); do printf 'rectangle 760,%d 2700,%d ' "$y" $((y + 13)); done)" \
  -fill 'rgb(60,120,220)' -draw "$(for i in $(seq 0 9); do x=$((1730 + i * 80)); printf 'rectangle %d,%d %d,1440 ' "$x" $((1440 - (i * 37 % 11 + 2) * 36)) $((x + 70)); done)" \
  "$tmp/in.png"

# Geometry at scale 2: pad = round(2880 * 0.09) = 259; canvas (2880 + 518) x
# (1800 + 518) layout units, doubled.
cw=$(((2880 + 2 * 259) * 2)); ch=$(((1800 + 2 * 259) * 2))
magick_job="convert -size ${cw}x${ch} -define gradient:angle=135 gradient:'rgb(244,63,94)-rgb(147,51,234)' \
  \\( '$tmp/in.png' -resize 200% -alpha set \
     \\( +clone -alpha transparent -fill white -draw 'roundrectangle 0,0 5759,3599 24,24' \\) \
     -compose DstIn -composite \
     \\( +clone -background black -shadow 35x38+0+32 \\) +swap -background none -compose over -layers merge +repage \\) \
  -gravity center -compose over -composite '$tmp/magick.png'"
settings='{"bg_kind":"linear","bg_stops":[[244,63,94],[147,51,234]],"bg_angle":135,"padding":0.09,"radius":12,"shadow_blur":38,"shadow_alpha":90,"shadow_dy":16,"frame":"none","scale":2}'
morvane_job="'$bin' beautify '$tmp/in.png' -o '$tmp/morvane.png' --settings '$settings'"

# Each job runs RUNS times after one warm-up; wall time and CPU time (user +
# system) are both recorded, since on a shared machine only CPU time is
# comparable between runs.
command -v /usr/bin/time >/dev/null || { echo "peer_compare: /usr/bin/time missing" >&2; exit 1; }
run_job() {  # name, command
  local name=$1 job=$2 i
  bash -c "$job" >/dev/null 2>&1 || { echo "peer_compare: $name failed: $job" >&2; exit 1; }
  for ((i = 0; i < runs; i++)); do
    /usr/bin/time -f "$name %e %U %S" -a -o "$tmp/times.txt" bash -c "$job" >/dev/null 2>&1 ||
      { echo "peer_compare: $name failed" >&2; exit 1; }
  done
}
run_job imagemagick "$magick_job"
run_job morvane "$morvane_job"

python3 - "$tmp/times.txt" <<'PY'
import statistics, sys
wall, cpu = {}, {}
for line in open(sys.argv[1]):
    name, e, u, s = line.split()
    wall.setdefault(name, []).append(float(e))
    cpu.setdefault(name, []).append(float(u) + float(s))
for name in ("imagemagick", "morvane"):
    print(f"{name:12s} median wall {statistics.median(wall[name]):8.3f} s   median CPU {statistics.median(cpu[name]):8.3f} s   ({len(cpu[name])} runs)")
print(f"ratio (CPU):  {statistics.median(cpu['imagemagick']) / statistics.median(cpu['morvane']):.1f}x")
print(f"ratio (wall): {statistics.median(wall['imagemagick']) / statistics.median(wall['morvane']):.1f}x")
PY
