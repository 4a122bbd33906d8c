#!/usr/bin/env bash
# The popups and small windows in the real program: a note's options menu
# opened from its window, the compose window taking typed text, the toast it
# leaves when Escape keeps the text as a draft, and the settings window.
# Checks each window's size and place on the work area and that its pixels
# show a drawn page, and keeps screenshots of each as artifacts.
source "$(dirname "$0")/lib/desktop.sh"
program="$BUILD/tests/e2e/tool/velmora_e2e"
if [ ! -x "$program" ]; then
  echo "frontend popups: skipped (built without GTK)"
  exit 0
fi
start_desktop

data="$(mktemp -d)"
config="$(mktemp -d)"
runtime="$(mktemp -d)"
control="$runtime/control"
mkfifo "$control"
log="$ARTIFACTS/frontend-popups.log"
"$BUILD/tests/e2e/tool/seed_notes" "$data" "Einkaufsliste" >/dev/null
VELMORA_TEST_TRACE=1 VELMORA_TEST_CONTROL="$control" VELMORA_DATA_DIR="$data" XDG_CONFIG_HOME="$config" \
  XDG_RUNTIME_DIR="$runtime" desktop_spawn "$program" >"$log" 2>&1
app=$LAST_PID

fail() {
  echo "FAILED: $*"
  cat "$log"
  screenshot frontend-popups-failed || true
  exit 1
}

work_area_set() { xprop -root _NET_WORKAREA | grep -q ' = '; }
wait_for 10 work_area_set || fail "openbox reports no work area"
read -r wx wy ww wh _ < <(xprop -root _NET_WORKAREA | sed 's/.*= //; s/,/ /g')

# "<id> <x> <y> <w> <h>" of every visible window titled velmora.
visible() {
  local w
  for w in $(xdotool search --onlyvisible --name '^velmora$'); do
    eval "$(xdotool getwindowgeometry --shell "$w")"
    echo "$w $X $Y $WIDTH $HEIGHT"
  done
}
# The window of size <w> <h>, once it is shown.
window_sized() { visible | awk -v w="$1" -v h="$2" '$4 == w && $5 == h { print; found = 1 } END { exit !found }'; }
shown() { window_sized "$1" "$2" >/dev/null; }
gone() { ! window_sized "$1" "$2" >/dev/null; }

# A window's picture must be more than one flat colour: its page was drawn.
drawn() {
  local id=$1 name=$2 spread
  import -window "$id" "$ARTIFACTS/$name.png"
  echo "screenshot: $ARTIFACTS/$name.png"
  spread="$(convert "$ARTIFACTS/$name.png" -colorspace gray -format '%[fx:standard_deviation]' info:)"
  awk -v s="$spread" 'BEGIN { exit !(s > 0.02) }' || fail "$name looks empty (spread $spread)"
}

# 1. The options menu of the pinned note, under the options button of its header.
wait_for 40 shown 320 235 || fail "the pinned note window did not show: $(visible)"
read -r note nx ny _ < <(window_sized 320 235)
sleep 1
# Header buttons from the right: close, options, pin; each 28 px with 2 px between, 14 px padding.
xdotool mousemove $((nx + 320 - 14 - 28 - 2 - 14)) $((ny + 10 + 16)) click 1
wait_for 20 shown 264 341 || fail "no options menu after a click on the options button: $(visible)"
read -r menu mx my _ < <(window_sized 264 341)
# Right-aligned under the button the page named as its anchor, 6 px below it.
read -r _ _ right bottom < <(grep -oE '"anchor":\[[0-9.,]+\]' "$log" | tail -1 | tr -d '"anchor:[]' | tr ',' ' ' | awk '{ printf "%d %d %d %d\n", $1, $2, $3, $4 }')
[ "$mx" -eq $((nx + right - 264)) ] || fail "menu at x $mx, expected $((nx + right - 264))"
[ "$my" -eq $((ny + bottom + 6)) ] || fail "menu at y $my, expected $((ny + bottom + 6))"
sleep 0.5
drawn "$menu" real-menu
screenshot real-menu-desktop
# A press in the note window closes the menu.
# (Beside the menu, which covers most of the window.)
xdotool mousemove $((nx + 295)) $((ny + 120)) click 1
wait_for 10 gone 264 341 || fail "the menu stayed after a press in the note window"

# 2. Compose by the shortcut, with typed text.
xdotool key ctrl+alt+n
wait_for 20 shown 380 264 || fail "no compose window after Ctrl+Alt+N: $(visible)"
read -r compose _ < <(window_sized 380 264)
sleep 0.5
xdotool windowactivate --sync "$compose" 2>/dev/null || true
xdotool type --delay 20 "Milch holen"
sleep 0.5
drawn "$compose" real-compose

# 3. Escape keeps it as a draft and says so in the toast, centred above the work area's bottom.
xdotool key Escape
wait_for 10 gone 380 264 || fail "compose stayed after Escape"
wait_for 10 shown 350 55 || fail "no toast after Escape: $(visible)"
read -r toast tx ty _ < <(window_sized 350 55)
[ "$tx" -eq $((wx + (ww - 350) / 2)) ] || fail "toast at x $tx, expected $((wx + (ww - 350) / 2))"
[ "$ty" -eq $((wy + wh - 55 - 30)) ] || fail "toast at y $ty, expected $((wy + wh - 55 - 30))"
drawn "$toast" real-toast
screenshot real-toast-desktop
wait_for 10 gone 350 55 || fail "the toast did not close itself"

# 4. The settings window, as the tray's item opens it, and the print preview,
# which hands its paper to the print dialog. A window's page asks for them
# through the test build's control channel (where the build has one).
if grep -q VELMORA_TEST_CONTROL "$program"; then
  exec 3<>"$control"
  note_label="$(grep -oE 'loaded reader-[0-9]+' "$log" | head -1 | cut -d' ' -f2)"
  [ -n "$note_label" ] || fail "no note page in the trace"
  echo "$note_label open {\"kind\":\"settings\"}" >&3
  wait_for 20 shown 448 600 || fail "no settings window: $(visible)"
  read -r settings sx _ < <(window_sized 448 600)
  [ "$sx" -eq $((wx + (ww - 448) / 2)) ] || fail "settings at x $sx, expected centred"
  sleep 0.5
  drawn "$settings" real-settings
  screenshot real-settings-desktop

  echo "$note_label share {\"id\":1,\"action\":\"print\"}" >&3
  print_dialog() { xdotool search --onlyvisible --name '^(Print|Drucken)$' >/dev/null; }
  wait_for 30 print_dialog || fail "no print dialog for the print preview: $(visible)"
  wait_for 10 shown 620 460 || fail "no print preview window: $(visible)"
  sleep 0.5
  screenshot real-print-dialog
else
  echo "frontend popups: this build has no control channel; settings and printing left out"
fi

kill -0 "$app" || fail "velmora exited"
rm -rf "$data" "$config" "$runtime"
echo "frontend popups: passed"
