#!/usr/bin/env bash
# The same beautify job — 2880x1800 screenshot-like input, rounded corners,
# drop shadow, two-stop linear gradient at 135 degrees, 9 % padding, output
# scale 2, PNG — through ImageMagick `convert`, through the libvips command
# line (both cores, its own native format between steps) and through
# `morvane beautify`. Prints each one's medians (wall, CPU, peak RSS), its
# file's size and the ratios to morvane.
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
# libvips: the gradient from a coordinate image, the doubled shot with an
# alpha mask of rounded corners, the mask blurred into a 35 % black shadow
# 32 px down, all composited over and saved at libvips' default compression.
w=5760; h=3600; pad=$(((cw - w) / 2)); blur=38; n=$((cw + ch - 2))
cat >"$tmp/vips_job.sh" <<VIPS
set -e
cd '$tmp'
export VIPS_CONCURRENCY=$(nproc)
vips xyz xy.v $cw $ch
vips bandmean xy.v m.v
vips linear --uchar -- m.v g.v "$(python3 -c "print(*(2 * (b - a) / $n for a, b in ((244, 147), (63, 51), (94, 234))))")" "244 63 94"
vips copy g.v bg.v --interpretation srgb
vips resize in.png big.v 2
echo '<svg xmlns="http://www.w3.org/2000/svg" width="$w" height="$h"><rect width="$w" height="$h" rx="24" fill="white"/></svg>' >mask.svg
vips svgload mask.svg mask.v
vips extract_band mask.v a.v 3
vips bandjoin "big.v a.v" shot.v
vips embed a.v ap.v $((3 * blur)) $((3 * blur)) $((w + 6 * blur)) $((h + 6 * blur))
vips gaussblur ap.v sb.v $blur
vips linear sb.v sa.v 0.35 0 --uchar
vips black k.v $((w + 6 * blur)) $((h + 6 * blur)) --bands 3
vips bandjoin "k.v sa.v" s.v
vips copy s.v shadow.v --interpretation srgb
vips composite "bg.v shadow.v shot.v" libvips.png "2 2" --x "$((pad - 3 * blur)) $pad" --y "$((pad - 3 * blur + 32)) $pad"
rm -f ./*.v
VIPS
vips_job="bash '$tmp/vips_job.sh'"
morvane_job="'$bin' beautify '$tmp/in.png' -o '$tmp/morvane.png' --settings '$settings'"

# Each job runs RUNS times after one warm-up; wall time and CPU time (user +
# system) are both recorded, since on a shared machine only CPU time is
# comparable between runs.
command -v /usr/bin/time >/dev/null || { echo "peer_compare: /usr/bin/time missing" >&2; exit 1; }
run_job() {  # name, command
  local name=$1 job=$2 i
  bash -c "$job" >/dev/null 2>&1 || { echo "peer_compare: $name failed: $job" >&2; exit 1; }
  for ((i = 0; i < runs; i++)); do
    /usr/bin/time -f "$name %e %U %S %M" -a -o "$tmp/times.txt" bash -c "$job" >/dev/null 2>&1 ||
      { echo "peer_compare: $name failed" >&2; exit 1; }
  done
}
command -v vips >/dev/null || { echo "peer_compare: vips missing (scripts/setup installs libvips-tools)" >&2; exit 1; }
run_job imagemagick "$magick_job"
run_job libvips "$vips_job"
run_job morvane "$morvane_job"
# The same picture as libvips writes it by default: file sizes of one picture.
VIPS_CONCURRENCY=2 vips copy "$tmp/morvane.png" "$tmp/vips_same.png"

python3 - "$tmp" <<'PY'
import os, statistics, sys
tmp = sys.argv[1]
wall, cpu, rss = {}, {}, {}
for line in open(os.path.join(tmp, "times.txt")):
    name, e, u, s, m = line.split()
    wall.setdefault(name, []).append(float(e))
    cpu.setdefault(name, []).append(float(u) + float(s))
    rss.setdefault(name, []).append(int(m) / 1024)
med = lambda d, n: statistics.median(d[n])
size = {n: os.path.getsize(os.path.join(tmp, f"{n if n != 'imagemagick' else 'magick'}.png")) / 1024 for n in wall}
for name in ("imagemagick", "libvips", "morvane"):
    print(f"{name:12s} median wall {med(wall, name):8.3f} s   CPU {med(cpu, name):8.3f} s   "
          f"peak RSS {med(rss, name):6.0f} MB   file {size[name]:6.0f} KB   ({len(cpu[name])} runs)")
same = os.path.getsize(os.path.join(tmp, "vips_same.png")) / 1024
print(f"morvane's picture saved by libvips with its defaults: {same:.0f} KB; morvane / libvips {size['morvane'] / same:.2f}")
for peer in ("imagemagick", "libvips"):
    print(f"{peer} / morvane: wall {med(wall, peer) / med(wall, 'morvane'):.1f}x   CPU {med(cpu, peer) / med(cpu, 'morvane'):.1f}x   "
          f"file size morvane / {peer} {size['morvane'] / size[peer]:.2f}")
PY
