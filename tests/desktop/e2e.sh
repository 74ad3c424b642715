#!/usr/bin/env bash
# The tray application driven from outside as a user would: a private X
# server and session bus, xdotool for keys and the mouse, the tray menu read
# and clicked through its D-Bus menu; then the shell's clipboard and page
# channel through a probe. Usage: e2e.sh MORVANE_BIN X11_CLOSE_BIN [SHELL_PROBE_BIN]
set -uo pipefail
bin=$1
close_bin=$2
probe_bin=${3:-}

if [ -z "${MORVANE_E2E_INNER:-}" ]; then
  for n in $(seq 90 140); do [ -e /tmp/.X11-unix/X$n ] || { disp=":$n"; break; }; done
  Xvfb "$disp" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${disp#:}" ] && break; sleep 0.1; done
  DISPLAY=$disp MORVANE_E2E_INNER=1 dbus-run-session -- bash "$0" "$@"
  status=$?
  kill "$xvfb" 2>/dev/null
  wait "$xvfb" 2>/dev/null
  exit $status
fi

unset WAYLAND_DISPLAY XDG_SESSION_TYPE XDG_CURRENT_DESKTOP XDG_CONFIG_HOME XDG_DATA_HOME
export HOME=$(mktemp -d)
export NO_AT_BRIDGE=1
work=$(mktemp -d)
fails=0
passes=0
check() {  # check NAME CONDITION...
  local name=$1; shift
  if "$@"; then passes=$((passes + 1)); echo "ok - $name"; else fails=$((fails + 1)); echo "FAIL - $name"; fi
}
wait_for() {  # wait_for SECONDS COMMAND...
  local t=$1; shift
  for _ in $(seq $((t * 10))); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
  return 1
}
# The selection tools poll the input state, so keys are held for a moment.
hold_key() { xdotool keydown "$1"; sleep 0.15; xdotool keyup "$1"; }
log_has() { grep -qF -- "$1" "$work/stderr"; }
window_count() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | wc -l; }
window_is() { test "$(window_count "$1")" -eq "$2"; }  # window_is TITLE COUNT
menu() {  # menu METHOD ARGS...
  local method=$1; shift
  gdbus call --session --dest org.morvane.Morvane --object-path "$menu_path" --method "$method" -- "$@"
}

# Folders of drag-out files that were there before this app started.
drag_dirs() { ls -d "${TMPDIR:-/tmp}"/morvane-drag-* 2>/dev/null | sort; }
dirs_before=$(drag_dirs)

# Starting with the session: the app keeps its own autostart entry and no other.
autostart="$HOME/.config/autostart"
mkdir -p "$autostart"
printf '[Desktop Entry]\nType=Application\nName=Other\nExec=other\n' >"$autostart/other.desktop"
other_before=$(stat -c '%i %Y %s' "$autostart/other.desktop")

"$bin" 2>"$work/stderr" &
app=$!
start=$(date +%s%N)
check "start-up ends with the ready line" wait_for 30 log_has "[screenshot] ready"
echo "# launch to ready: $(( ($(date +%s%N) - start) / 1000000 )) ms"
# The idle tray maps no GL driver: GDK's visual probing would bring in Mesa.
gl_maps=$(grep -E 'libLLVM|_dri\.so|lib(GLX|EGL)_mesa|libgallium' "/proc/$app/maps" | awk '{print $6}' | sort -u)
check "the idle tray maps no GL driver" test -z "$gl_maps"
[ -z "$gl_maps" ] || echo "$gl_maps"
# Nor WebKit, which comes with the first window, nor what WebKit brings along.
web_children() { pgrep -P "$app" -f 'WebKit(Web|Network)Process'; }
web_maps() { grep -E 'libwebkit2gtk|libjavascriptcoregtk|libflite|libgst|morvane-web\.so' "/proc/$app/maps" | awk '{print $6}' | sort -u; }
check "the idle tray maps no WebKit, speech or media library" test -z "$(web_maps)"
web_maps
check "start-up writes the autostart entry that runs this executable" \
  grep -qxF "Exec=$(readlink -f "$bin")" "$autostart/org.morvane.Morvane.desktop"
check "the entry is a valid desktop entry" desktop-file-validate "$autostart/org.morvane.Morvane.desktop"

menu_path=$(gdbus introspect --session --dest org.morvane.Morvane --object-path / --recurse 2>/dev/null |
  grep -o 'node /[^ ]*Menu' | head -1 | sed 's/node //')
layout=$(menu com.canonical.dbusmenu.GetLayout 0 -1 '[]' 2>&1)
check "tray menu is exported" test -n "$menu_path"
for label in "Снимок области  (Super+Shift+2)" "Снимок элемента" "История" "Оформить последний снимок" "Настройки" "Выход"; do
  check "tray item '$label'" grep -qF "'label': <'$label'>" <<<"$layout"
done
check "two separators" test "$(grep -o "'type': <'separator'>" <<<"$layout" | wc -l)" -eq 2
check "element capture is greyed" grep -qE "'enabled': <false>, 'label': <'Снимок элемента'>|'label': <'Снимок элемента'>, 'enabled': <false>" <<<"$layout"
item_id() {  # the dbusmenu id of the item with this label
  grep -oE "\(([0-9]+), \{[^}]*'label': <'$1'>" <<<"$layout" | head -1 | grep -oE '^\(([0-9]+)' | tr -d '('
}

"$bin" >/dev/null 2>&1
check "a second launch opens the settings window" wait_for 10 window_is 'Скриншоты — настройки' 1
check "its page runs in WebKit's processes" wait_for 10 web_children
"$bin" >/dev/null 2>&1
sleep 0.5
check "a third launch reuses it" window_is 'Скриншоты — настройки' 1
"$bin" --action open_history >/dev/null 2>&1
sleep 0.5
check "--action open_history keeps one settings window" window_is 'Скриншоты — настройки' 1
"$bin" --action no_such_action >/dev/null 2>&1
check "an unknown action is reported" wait_for 5 log_has "[hotkey] unknown action no_such_action"

for w in $(xdotool search --onlyvisible --name 'Скриншоты — настройки'); do "$close_bin" "$w"; done
check "closing every window" wait_for 5 window_is 'Скриншоты — настройки' 0
sleep 0.5
check "leaves the process running" kill -0 "$app"
check "the windows had the web windows module loaded" grep -q 'morvane-web\.so' "/proc/$app/maps"
no_web_children() { ! web_children >/dev/null; }
check "the web processes end with the last window" wait_for 10 no_web_children
web_children | xargs -r ps -o pid,args -p

echo "# tray process after its windows closed: $(grep -E '^(Rss|Pss):' /proc/$app/smaps_rollup | tr -s ' ' | tr '\n' ' ')"

# A region shot of another program's window: hotkey, drag, stored, beautify
# window; its text is read afterwards. No window manager runs here, so the
# note window names itself the active one as a window manager would.
"$close_bin" --note Ledger 190 190 $'Квитанция\nInvoice 4711' >"$work/note" 2>/dev/null &
note=$!
check "a window of text is shown" wait_for 10 grep -q shown "$work/note"
xdotool mousemove 200 200
xdotool key super+shift+2
check "the hotkey starts a selection" wait_for 10 pgrep -f 'maim|slop' -P "$app"
# While the tool holds the keyboard a second request can only come from
# outside, as a compositor shortcut would send it.
"$bin" --action capture_region >/dev/null 2>&1
check "a second request during the selection is dropped" wait_for 5 log_has "[screenshot] already busy"
check "the selection tool holds pointer and keyboard" wait_for 10 "$close_bin" --grabbed
xdotool mousedown 1; sleep 0.2
xdotool mousemove 300 260; sleep 0.2
xdotool mousemove 420 330; sleep 0.2
xdotool mouseup 1
hist="$HOME/.local/share/org.morvane.Morvane/history"
check "the drag stores a shot" wait_for 10 bash -c "ls '$hist'/shot_*.png"
check "with its sidecar" wait_for 5 bash -c "ls '$hist'/shot_*.json"
check "and opens the beautify window" wait_for 10 window_is 'Оформление' 1
shot_at=$(date +%s%N)
check "the sidecar names the program the shot was taken from" \
  wait_for 5 bash -c "grep -q '\"source_app\":\"Ledger\"' '$hist'/shot_*.json"

# The page in the real window: its preview painted over the dark stage, and
# Copy putting the very picture `morvane beautify` makes on the clipboard.
bw=$(xdotool search --onlyvisible --name '^Оформление$' | head -1)
stage_lit() {  # the stage (left of the 312 px panel, below the toolbar) holds the dark stage and a picture
  import -window "$bw" "$work/window.png" 2>/dev/null || return 1
  local w bare
  w=$(identify -format '%w' "$work/window.png")
  bare=$(convert "$work/window.png" -crop "$((w - 312))x600+0+60" +repage -fuzz 2% -fill black -opaque '#18181b' \
    -fill white +opaque black -format '%[fx:mean > 0.005 && mean < 0.9]' info:)
  test "$bare" = 1
}
check "the beautify page paints a preview" wait_for 20 stage_lit
if [ -n "${MORVANE_PAGE_SHOTS:-}" ]; then
  mkdir -p "$MORVANE_PAGE_SHOTS"
  cp "$work/window.png" "$MORVANE_PAGE_SHOTS/desktop-beautify.png"
fi
clipboard_has_png() { xclip -selection clipboard -t TARGETS -o 2>/dev/null | grep -qx image/png; }
xdotool windowfocus --sync "$bw" 2>/dev/null
xdotool key --clearmodifiers ctrl+c
check "Ctrl+C in the window copies a picture" wait_for 15 clipboard_has_png
xclip -selection clipboard -t image/png -o >"$work/copied.png" 2>/dev/null
shot=$(ls -t "$hist"/shot_*.png | head -1)
"$bin" beautify "$shot" -o "$work/expected.png" 2>/dev/null
differ=$(compare -metric AE "$work/copied.png" "$work/expected.png" null: 2>&1)
check "the copied picture is the export of the shot, pixel for pixel ($differ differ)" test "$differ" = 0

# The text of the shot, read in the background, makes it findable: first,
# even before a newer shot whose text matches the word less well.
first_found() {  # first_found QUERY: the path of the first result
  "$bin" call history_search "{\"query\": \"$1\"}" 2>/dev/null | grep -m1 -o '"path": "[^"]*"' | cut -d'"' -f4
}
recognised() { test "$(first_found квитанция)" = "$shot"; }
check "the shot's text is read and found by its words" wait_for 120 recognised
echo "# beautify window to recognised text: $(( ($(date +%s%N) - shot_at) / 1000000 )) ms (found by a search every 0.1 s)"
check "the sidecar holds the lines with their boxes" grep -qF '"lines":[{"x":' "${shot%.png}.json"
decoy="$hist/shot_9999999999999.png"
cp "$shot" "$decoy"
# "квитнция", as a misread might give it: a weaker, fuzzy match.
printf '{"ts":9999999999999,"w":0,"h":0,"text":"Счёт и квитнция","lines":[],"source_app":""}' >"${decoy%.png}.json"
touch -d '+1 hour' "$decoy"
check "a better match comes before a newer shot" test "$(first_found квитанция)" = "$shot"
check "and the program it was taken from finds it" test "$(first_found ledger)" = "$shot"
check "the newer shot is found by its weaker match too" \
  bash -c "'$bin' call history_search '{\"query\": \"квитанция\"}' | grep -qF '$decoy'"
rm -f "$decoy" "${decoy%.png}.json"
kill "$note" 2>/dev/null
wait "$note" 2>/dev/null

# Dragging the picture out: a press on it hands the pointer to a drag of the
# prepared file; Escape drops the drag. The file's folder goes with the process.
eval "$(xdotool getwindowgeometry --shell "$bw")"
xdotool mousemove --sync $((X + (WIDTH - 312) / 2)) $((Y + 44 + (HEIGHT - 44) / 2))
sleep 0.5
xdotool mousedown 1
check "a press on the picture starts a drag out of the window" wait_for 10 "$close_bin" --pointer-grabbed
drag_dir=$(comm -13 <(echo "$dirs_before") <(drag_dirs) | head -1)
check "the drag carries a PNG from a private folder" bash -c \
  "test -n '$drag_dir' && test \"\$(stat -c %a '$drag_dir')\" = 700 && ls '$drag_dir'/screenshot-*.png >/dev/null"
hold_key Escape
xdotool mouseup 1
check "Escape ends the drag" wait_for 10 bash -c "! '$close_bin' --pointer-grabbed"
pss_kb() { awk '/^Pss:/ {print $2}' "/proc/$1/smaps_rollup" 2>/dev/null || echo 0; }
all_pss=$(pss_kb "$app")
for child in $(web_children); do all_pss=$((all_pss + $(pss_kb "$child"))); done
echo "# with the beautify window open: tray $(pss_kb "$app") kB PSS, all processes $all_pss kB PSS"

# A pen stroke drawn on the picture is in the copied picture. The toolbar
# starts on the move tool, filled with the accent colour; the pen is the
# button after it (30 px buttons, 2 px apart).
# Everything else goes black first: white in the shot is no pen colour.
red_pixels() { convert "$1" -fuzz 3% -fill black +opaque 'rgb(255,59,48)' -fill white -opaque 'rgb(255,59,48)' -format '%[fx:int(mean * w * h + 0.5)]' info:; }
import -window "$bw" "$work/window.png" 2>/dev/null
chosen=$(convert "$work/window.png" -crop "$((WIDTH - 312))x30+0+7" +repage -fuzz 3% -fill white -opaque '#0d99ff' \
  -fill black +opaque white -trim -format '%X %w' info: 2>/dev/null)
read -r chosen_x chosen_w <<<"${chosen//+/}"
check "the toolbar shows the chosen tool" test -n "$chosen_w"
xdotool mousemove --sync $((X + chosen_x + chosen_w / 2 + 32)) $((Y + 22)) click 1
sleep 0.3
cx=$((X + (WIDTH - 312) / 2)); cy=$((Y + 44 + (HEIGHT - 44) / 2))
xdotool mousemove --sync $((cx - 40)) $((cy - 15)); sleep 0.1
xdotool mousedown 1
for i in $(seq 1 10); do xdotool mousemove $((cx - 40 + i * 8)) $((cy - 15 + (i % 4) * 10)); sleep 0.04; done
xdotool mouseup 1
sleep 1.5
[ -n "${MORVANE_PAGE_SHOTS:-}" ] && import -window "$bw" "$MORVANE_PAGE_SHOTS/desktop-beautify-drawn.png" 2>/dev/null
xdotool windowfocus --sync "$bw" 2>/dev/null
xdotool key --clearmodifiers ctrl+c
copied_again() {
  xclip -selection clipboard -t image/png -o >"$work/drawn.png" 2>/dev/null && ! cmp -s "$work/drawn.png" "$work/copied.png"
}
check "Ctrl+C after drawing copies another picture" wait_for 15 copied_again
drawn_red=$(red_pixels "$work/drawn.png"); plain_red=$(red_pixels "$work/expected.png")
echo "# copied $(identify -format '%wx%h' "$work/drawn.png"): $drawn_red pixels of the pen's colour, $plain_red without ink"
check "the stroke is in the copied picture" test "$drawn_red" -gt $((plain_red + 100))

# Escape cancels: nothing stored, and the next hotkey works again.
shots_before=$(ls "$hist"/shot_*.png | wc -l)
wait_for 5 bash -c "! pgrep -f 'maim|slop' -P $app"
xdotool key super+shift+2
wait_for 10 pgrep -f 'maim|slop' -P "$app"
wait_for 10 "$close_bin" --grabbed
hold_key Escape
check "Escape ends the selection" wait_for 10 bash -c "! pgrep -f 'maim|slop' -P $app"
sleep 0.5
check "Escape stores nothing" test "$(ls "$hist"/shot_*.png | wc -l)" -eq "$shots_before"
xdotool key super+shift+2
check "the next hotkey starts a selection again" wait_for 10 pgrep -f 'maim|slop' -P "$app"
wait_for 10 "$close_bin" --grabbed
hold_key Escape
sleep 0.5

# Quit through the tray menu.
quit=$(item_id "Выход")
menu com.canonical.dbusmenu.Event "$quit" clicked '<"">' 0 >/dev/null 2>&1
wait_for 10 bash -c "! kill -0 $app"
wait "$app"
code=$?
check "Выход ends the process with status 0" test "$code" -eq 0
check "and takes the drag-out folder with it" test ! -e "${drag_dir:-/nonexistent}"

# A shortcut another program holds is reported, and the others still work.
"$close_bin" --grab > "$work/grab" &
grabber=$!
wait_for 5 grep -q grabbed "$work/grab"
cfg="$HOME/.local/share/org.morvane.Morvane/config.json"
sed -i 's/"open_history": ""/"open_history": "Ctrl+Alt+K"/; s/"start_with_windows": true/"start_with_windows": false/' "$cfg"
"$bin" 2>"$work/stderr2" &
app=$!
check "a second start is ready" wait_for 30 grep -qF "[screenshot] ready" "$work/stderr2"
check "with the setting off, start-up removes the autostart entry" test ! -e "$autostart/org.morvane.Morvane.desktop"
check "and leaves the other entries of the folder alone" \
  test "$(stat -c '%i %Y %s' "$autostart/other.desktop")" = "$other_before"
check "a shortcut held by another program is reported" \
  grep -qF "[hotkey] open_history (Ctrl+Alt+K) unavailable: " "$work/stderr2"
check "the free shortcut is still registered" grep -qF "[hotkey] capture_region → Super+Shift+2" "$work/stderr2"
kill "$grabber"
layout=$(menu com.canonical.dbusmenu.GetLayout 0 -1 '[]' 2>&1)
menu com.canonical.dbusmenu.Event "$(item_id "Выход")" clicked '<"">' 0 >/dev/null 2>&1
check "the second instance quits too" wait_for 10 bash -c "! kill -0 $app"
wait "$app"

# Without a capture tool the onboarding page opens at start; its own check
# goes through the command channel, and "Настроить позже" closes it.
nobin=$(mktemp -d)
PATH=$nobin "$bin" 2>"$work/stderr3" &
app=$!
check "without a capture tool the onboarding window opens" wait_for 30 window_is 'Настройка Morvane' 1
ln -s "$(command -v maim)" "$nobin/maim"
ln -s "$(command -v slop)" "$nobin/slop"
sleep 2
w=$(xdotool search --onlyvisible --name 'Настройка Morvane' | head -1)
eval "$(xdotool getwindowgeometry --shell "$w")"
# "Проверить доступ" sits at the right end of the button row (page layout).
xdotool mousemove $((X + 499)) $((Y + 499)) click 1
sleep 2
# Granted: the main button stretches over the row and "Настроить позже" moves up.
xdotool mousemove $((X + 90)) $((Y + 524)) click 1
check "Настроить позже closes the onboarding window" wait_for 10 window_is 'Настройка Morvane' 0
check "and the tray application keeps running" kill -0 "$app"
kill "$app"
wait "$app" 2>/dev/null
rm -rf "$nobin"

if [ -n "$probe_bin" ]; then
  timeout 180 "$probe_bin" "$close_bin" >"$work/probe" 2>/dev/null
  probe_status=$?
  while IFS= read -r line; do
    case "$line" in
      "ok - "*) passes=$((passes + 1)); echo "$line" ;;
      "FAIL - "*) fails=$((fails + 1)); echo "$line" ;;
    esac
  done <"$work/probe"
  check "the shell probe ends by itself with status 0 (it was $probe_status)" test "$probe_status" -eq 0
fi

echo "# stderr of the app:"
sed 's/^/#   /' "$work/stderr"
rm -rf "$HOME" "$work"
echo "$passes passed, $fails failed"
[ "$fails" -eq 0 ]
