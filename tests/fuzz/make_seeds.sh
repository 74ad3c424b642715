#!/usr/bin/env bash
# Writes the committed seed inputs of the fuzz targets: tiny pictures in
# every format the loader takes (ImageMagick, and the program's own PNG and
# JPEG writers through `morvane beautify`), the records as the program
# writes them from their defaults, and a few batch streams. Run it again
# after a record changes; the outputs are committed.
# Usage: tests/fuzz/make_seeds.sh MORVANE_BIN
set -euo pipefail
bin=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
corpus=$here/corpus
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export XDG_DATA_HOME=$scratch/data

# ---- pictures ----
img=$corpus/image
rm -rf "$img" && mkdir -p "$img"
# A small picture with colour, a gradient and transparency, as the source of
# every format.
convert -size 8x6 gradient:'#ff3040-#2080ff' \( -size 8x6 xc:none -fill '#10c010' -draw 'rectangle 2,1 5,4' \) \
  -composite -alpha set -channel A -evaluate set 90% +channel "$scratch/src.png"
convert -size 8x6 gradient:'#ff3040-#2080ff' -alpha off "$scratch/opaque.png"
m() { convert "$@"; }
m "$scratch/src.png" "$img/rgba.png"
m "$scratch/opaque.png" -interlace PNG "$img/interlaced.png"
m "$scratch/opaque.png" -colors 4 PNG8:"$img/palette.png"
m "$scratch/opaque.png" -colorspace Gray -depth 16 PNG48:"$img/gray16.png" 2>/dev/null ||
  m "$scratch/opaque.png" -colorspace Gray -depth 16 "$img/gray16.png"
m "$scratch/opaque.png" -monochrome "$img/bilevel.png"
m "$scratch/opaque.png" -quality 85 "$img/baseline.jpg"
m "$scratch/opaque.png" -interlace JPEG -quality 70 "$img/progressive.jpg"
m "$scratch/opaque.png" -colorspace Gray "$img/gray.jpg"
m "$scratch/opaque.png" -colorspace CMYK "$img/cmyk.jpg"
m "$scratch/opaque.png" -quality 60 "$img/lossy.webp"
m "$scratch/src.png" -define webp:lossless=true "$img/lossless-alpha.webp"
m "$scratch/opaque.png" BMP3:"$img/rgb24.bmp"
m "$scratch/src.png" BMP:"$img/rgba32.bmp"
m "$scratch/opaque.png" -colors 16 -compress RLE BMP3:"$img/rle.bmp"
m "$scratch/opaque.png" "$img/still.gif"
m -delay 10 "$scratch/opaque.png" \( "$scratch/opaque.png" -negate \) -loop 0 "$img/animated.gif"
# The program's own writers, as shots and exports arrive.
"$bin" beautify "$scratch/src.png" -o "$img/own-export.png" --settings '{"padding":0,"shadow_blur":0,"scale":1}' \
  >/dev/null
"$bin" beautify "$scratch/opaque.png" -o "$img/own-export.jpg" --settings '{"padding":0,"shadow_blur":0,"scale":1}' \
  >/dev/null

# ---- records ----
put() { mkdir -p "$(dirname "$1")" && printf '%s' "$2" >"$1"; }
cfg=$corpus/config
rm -rf "$cfg" && mkdir -p "$cfg"
"$bin" call get_config >"$cfg/defaults.json"
put "$cfg/version0.json" '{"hotkeys":{"capture_region":"Ctrl+Shift+A"},"overlay":{"tool_bar":["move","pen","line"]}}'
put "$cfg/empty.json" '{}'

set=$corpus/settings
rm -rf "$set" && mkdir -p "$set"
printf '{"cmd":"beautify_load_file","args":{"path":"%s"}}\n{"cmd":"beautify_open"}\n' "$scratch/src.png" |
  "$bin" call --batch | sed -n 2p | python3 -c 'import json,sys; print(json.dumps(json.load(sys.stdin)["ok"]["settings"]), end="")' \
  >"$set/defaults.json"
put "$set/phone.json" '{"frame":"ios","phone_landscape":true,"status_dark":null,"canvas_size":[1080,1920],"aspect":1.5}'
put "$set/watermark.json" '{"wm_enabled":true,"wm_text":"Morvane","wm_position":"top_left","wm_opacity":200}'
put "$set/radial.json" '{"bg_kind":"radial","bg_stops":[[0,0,0],[255,255,255],[10,20,30]],"bg_angle":-45.5}'

ink=$corpus/ink
rm -rf "$ink" && mkdir -p "$ink"
put "$ink/every-tool.json" '[
{"tool":"pen","pts":[[1,2],[30.5,40],[60,10]],"color":[255,0,0],"width":3},
{"tool":"marker","pts":[[5,5],[50,5]],"color":[1,2,3],"width":12},
{"tool":"line","a":[0,0],"b":[63,47],"color":[0,0,0],"width":1},
{"tool":"arrow","a":[0,40],"b":[60,0],"bend":0.22,"color":[0,0,0],"width":2},
{"tool":"rect","a":[1,1],"b":[9,9],"color":[0,0,0],"width":2,"style":{"fill":true,"border":"dashed","rounded":true}},
{"tool":"ellipse","a":[10,10],"b":[40,30],"color":[0,90,0],"width":2,"style":[false,"dotted",false]},
{"tool":"text","pos":[4,5],"content":"Привет","size":20,"color":[0,0,0],"width":2},
{"tool":"step","center":[50,30],"number":12,"color":[0,0,200],"width":2},
{"tool":"blur","a":[0,0],"b":[20,20],"color":[0,0,0],"width":2},
{"tool":"pixelate","a":[30,20],"b":[64,48],"color":[0,0,0],"width":2}
]'
put "$ink/by-index.json" '[{"tool":3,"a":[0,0],"b":[1,1],"color":[0,0,0],"width":2,"style":null}]'
put "$ink/empty.json" '[]'

meta=$corpus/meta
rm -rf "$meta" && mkdir -p "$meta"
put "$meta/lines.json" \
  '{"ts":1718000000000,"w":64,"h":48,"text":"a b","lines":[{"x":1,"y":2,"w":30,"h":9,"text":"a b"}],"source_app":"Terminal"}'
put "$meta/wide-time.json" '{"ts":340282366920938463463374607431768211455,"w":1,"h":1,"text":"","lines":[],"source_app":""}'
put "$meta/plain.json" '{"ts":0,"w":0,"h":0,"text":"","lines":[],"source_app":""}'

# ---- batch streams (paths are inside the fuzz target's own folder) ----
batch=$corpus/batch
rm -rf "$batch" && mkdir -p "$batch"
put "$batch/compose.txt" '{"cmd":"beautify_load_file","args":{"path":"shot.png"}}
{"cmd":"beautify_open"}
{"cmd":"beautify_set_ink","args":{"items":[{"tool":"rect","a":[1,1],"b":[30,20],"color":[255,0,0],"width":3}]}}
{"cmd":"beautify_set_ratio","args":{"ratio":1.5}}
{"cmd":"beautify_preview","args":{"settings":{"padding":0.1,"frame":"mac_os"},"maxSide":200}}
{"uri":"preview://localhost/1","out":"x"}
{"cmd":"beautify_export","args":{"settings":{"format":"jpeg"},"action":"copy"}}
'
put "$batch/styles.txt" '{"cmd":"beautify_load_file","args":{"path":"shot.jpg"}}
{"cmd":"beautify_styles","args":{"settings":{},"side":64}}
{"cmd":"beautify_auto_colors"}
{"cmd":"beautify_wallpapers"}
'
put "$batch/presets.txt" '{"cmd":"beautify_presets"}
{"cmd":"beautify_add_preset","args":{"name":" Мой ","settings":{"radius":4}}}
{"cmd":"beautify_use_preset","args":{"name":"Мой","settings":{}}}
{"cmd":"beautify_remember","args":{"settings":{"bg_kind":"solid"}}}
{"cmd":"beautify_save_defaults","args":{"settings":{"shadow_alpha":10}}}
{"cmd":"beautify_delete_preset","args":{"name":"Мой"}}
'
put "$batch/config.txt" '{"cmd":"get_config"}
{"cmd":"set_config","args":{"cfg":{"hotkeys":{"open_history":"Ctrl+Alt+H"},"history":{"max_items":3}}}}
{"cmd":"get_hotkey_errors"}
{"cmd":"get_toolbar_items"}
{"cmd":"reset_config"}
'
put "$batch/history.txt" '{"cmd":"history_search","args":{"query":"shot"}}
{"cmd":"history_thumb","args":{"path":"shot.png","maxSide":48}}
{"cmd":"history_open","args":{"path":"shot.png","action":"copy"}}
{"cmd":"screen_recording_status"}
'
put "$batch/refusals.txt" '[1]
{"cmd":7}
{"cmd":"no_such_command"}
{"cmd":"beautify_preview","args":{"settings":[],"maxSide":-1}}
{"uri":1}
{"neither":true}
'
# ---- dictionaries: JSON's tokens, the records' keys and their names ----
dicts=$here/dict
rm -rf "$dicts" && mkdir -p "$dicts"
src=$here/../../src
keys() { grep -ohE 'v\("[a-zA-Z_0-9]+"' "$@" | sed -E 's/v\("(.*)"/"\\"\1\\""/' | sort -u; }
names() { for n in "$@"; do printf '"%s"\n' "$n"; done; }
json_tokens() {
  names '{' '}' '[' ']' ':' ',' true false null '\"' '\\' '\\u' '\\ud83d\\ude00' '\\ud800' '-' '0' '-0' '0.5' '1e' \
    'E-' '1e38' '1e39' '1e308' '-1' '255' '256' '65535' '65536' '4294967295' '4294967296' '18446744073709551616'
}
enum_names() {
  names '\"top_left\"' '\"center\"' '\"bottom_right\"' '\"solid\"' '\"linear\"' '\"radial\"' '\"image\"' '\"none\"' \
    '\"mac_os\"' '\"ios\"' '\"windows\"' '\"png\"' '\"jpeg\"' '\"wallpaper:\"'
}
ink_names() {
  names '\"tool\"' '\"pen\"' '\"marker\"' '\"line\"' '\"arrow\"' '\"rect\"' '\"ellipse\"' '\"text\"' '\"step\"' \
    '\"blur\"' '\"pixelate\"' '\"dashed\"' '\"dotted\"'
}
{ json_tokens; keys "$src/beautify/settings.h"; enum_names; } >"$dicts/settings.dict"
{ json_tokens; keys "$src/config/model.h" "$src/beautify/settings.h"; enum_names; names '\"Super+Shift+2\"' \
    '\"Ctrl+Alt+\"'; } >"$dicts/config.dict"
{ json_tokens; keys "$src/annotations/model.h"; ink_names; } >"$dicts/ink.dict"
{ json_tokens; keys "$src/history/store.h"; } >"$dicts/meta.dict"
{ json_tokens; keys "$src/beautify/settings.h" "$src/annotations/model.h" "$src/config/model.h"; enum_names; ink_names
  names '\"cmd\"' '\"args\"' '\"uri\"' '\"out\"' '\"preview://localhost/\"' '\"shot.png\"' '\"shot.jpg\"' '\"path\"' \
    '\"settings\"' '\"maxSide\"' '\"side\"' '\"items\"' '\"ratio\"' '\"action\"' '\"name\"' '\"query\"' '\"cfg\"' \
    '\"copy\"' '\"pin\"' '\x0a'
  grep -ohE 'd\.add\(\{"[a-z_]+"' "$src"/lib/*_commands.cpp | sed -E 's/.*"(.*)"/"\\"\1\\""/'
} >"$dicts/batch.dict"
names '\x89PNG\x0d\x0a\x1a\x0a' IHDR IDAT IEND PLTE tRNS iCCP '\xff\xd8\xff' '\xff\xd8\xff\xe0' '\xff\xc0' '\xff\xc2' \
  '\xff\xc4' '\xff\xda' '\xff\xdb' '\xff\xd9' RIFF WEBP 'VP8 ' VP8L VP8X ALPH ANIM BM GIF87a GIF89a \
  >"$dicts/image.dict"

echo "seeds written under $corpus, dictionaries under $dicts"
