#!/usr/bin/env bash
# The popups and small windows in the real program: a note's options menu
# opened from its window, the compose window taking typed text, the toast it
# leaves when Escape keeps the text as a draft, and the settings window.
# Checks each window's size and place on the work area and that its pixels
# show a drawn page, and keeps screenshots of each as artifacts.
source "$(dirname "$0")/lib/desktop.sh"
program="$BUILD/tests/e2e/tool/velmora_e2e"
skip_without_gtk "frontend popups" "$program"
start_desktop

new_profile frontend-popups
"$BUILD/tests/e2e/tool/seed_notes" "$data" "Einkaufsliste" >/dev/null
spawn_program --control VELMORA_TEST_TRACE=1

fail() { fail_with_log frontend-popups "$@"; }

read -r wx wy ww wh _ < <(xprop -root _NET_WORKAREA | sed 's/.*= //; s/,/ /g')

# The shown window with this label, at this size: "<id> <x> <y>".
window_sized() { app_windows "$1" | awk -v w="$2" -v h="$3" '$5 == w && $6 == h { print $1, $3, $4; found = 1 } END { exit !found }'; }
shown() { window_sized "$@" >/dev/null; }

# A window's picture must be more than one flat colour: its page was drawn
# (a popup fades in, so its picture is taken until it is).
spread() { convert "$1" -colorspace gray -format '%[fx:standard_deviation]' info: 2>/dev/null || echo 0; }
looks_drawn() {
  capture_window "$1" "$ARTIFACTS/$2.png" && awk -v s="$(spread "$ARTIFACTS/$2.png")" 'BEGIN { exit !(s > 0.02) }'
}
drawn() {
  wait_for 30 looks_drawn "$1" "$2" || fail "$2 looks empty (spread $(spread "$ARTIFACTS/$2.png"))"
  echo "screenshot: $ARTIFACTS/$2.png"
}

# 1. The options menu of the pinned note, under the options button of its header.
wait_for 60 shown 'reader-[0-9]+' 320 235 || fail "the pinned note window did not show: $(visible)"
read -r note nx ny < <(window_sized 'reader-[0-9]+' 320 235)
note_label="$(app_windows 'reader-[0-9]+' | awk -v id="$note" '$1 == id { print $2 }')"
# Its page has settled once it reported its policy check.
wait_for 60 settled "$note_label" || fail "the note page did not settle"
# Header buttons from the right: close, options, pin; each 28 px with 2 px between, 14 px padding.
xdotool mousemove $((nx + 320 - 14 - 28 - 2 - 14)) $((ny + 10 + 16)) click 1
wait_for 30 shown menu 264 341 || fail "no options menu after a click on the options button: $(visible)"
read -r menu mx my < <(window_sized menu 264 341)
# Right-aligned under the button the page named as its anchor, 6 px below it.
read -r _ _ right bottom < <(grep '^velmora-trace: reply menu ' "$log" | grep -oE '"anchor":\[[0-9.,]+\]' | tail -1 |
  tr -d '"anchor:[]' | tr ',' ' ' | awk '{ printf "%d %d %d %d\n", $1, $2, $3, $4 }')
[ "$mx" -eq $((nx + right - 264)) ] || fail "menu at x $mx, expected $((nx + right - 264))"
[ "$my" -eq $((ny + bottom + 6)) ] || fail "menu at y $my, expected $((ny + bottom + 6))"
wait_for 30 settled menu || fail "the menu page did not settle"
drawn "$menu" real-menu
screenshot real-menu-desktop
# A press in the note window closes the menu.
# (Beside the menu, which covers most of the window.)
xdotool mousemove $((nx + 295)) $((ny + 120)) click 1
wait_for 30 app_gone menu || fail "the menu stayed after a press in the note window"

# 2. Compose by the shortcut, with typed text.
xdotool key ctrl+alt+n
wait_for 30 shown compose 380 264 || fail "no compose window after Ctrl+Alt+N: $(visible)"
# Its id by label: a read that comes up empty would end the script without a word.
read -r compose _ < <(app_window compose) || fail "compose went away after it showed: $(visible)"
# The keys go to compose once the window manager made it the active window.
wait_for 30 active_is "$compose" || xdotool windowactivate --sync "$compose" 2>/dev/null || true
wait_for 30 active_is "$compose" || fail "compose did not take the keyboard"
xdotool type --delay 20 "Milch holen"
drawn "$compose" real-compose

# 3. Escape keeps it as a draft and says so in the toast, centred above the work area's bottom.
xdotool key Escape
wait_for 30 app_gone compose || fail "compose stayed after Escape"
wait_for 30 shown toast 350 55 || fail "no toast after Escape: $(visible)"
read -r toast tx ty < <(window_sized toast 350 55) || fail "the toast changed after it showed: $(visible)"
[ "$tx" -eq $((wx + (ww - 350) / 2)) ] || fail "toast at x $tx, expected $((wx + (ww - 350) / 2))"
[ "$ty" -eq $((wy + wh - 55 - 30)) ] || fail "toast at y $ty, expected $((wy + wh - 55 - 30))"
drawn "$toast" real-toast
screenshot real-toast-desktop
wait_for 60 app_gone toast || fail "the toast did not close itself"

# 4. The settings window, as the tray's item opens it, and the print preview,
# which hands its paper to the print dialog. A window's page asks for them
# through the test build's control channel (where the build has one).
if grep -q VELMORA_TEST_CONTROL "$program"; then
  echo "$note_label open {\"kind\":\"settings\"}" >&3
  wait_for 30 shown settings 448 600 || fail "no settings window: $(visible)"
  read -r settings sx _ < <(window_sized settings 448 600)
  [ "$sx" -eq $((wx + (ww - 448) / 2)) ] || fail "settings at x $sx, expected centred"
  wait_for 30 settled settings || fail "the settings page did not settle"
  drawn "$settings" real-settings
  screenshot real-settings-desktop

  echo "$note_label share {\"id\":1,\"action\":\"print\"}" >&3
  print_dialog() { [ -n "$(find_windows --onlyvisible --name '^(Print|Drucken)$')" ]; }
  wait_for 60 print_dialog || fail "no print dialog for the print preview: $(visible)"
  wait_for 30 shown preview 620 460 || fail "no print preview window: $(visible)"
  screenshot real-print-dialog
else
  echo "frontend popups: this build has no control channel; settings and printing left out"
fi

own_alive "$app" || fail "velmora exited"
rm -rf "$data" "$config" "$runtime"
echo "frontend popups: passed"
