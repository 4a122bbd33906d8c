#!/usr/bin/env bash
# A note's options menu is not drawn over by tooltips: GTK shows a button's
# title as a tooltip window above every other window, so one the note shows
# while its menu is open lands on the menu. Without a menu, a button's tooltip
# stays while the pointer moves over the button, and the note's own buttons
# show their tooltips again once the menu is gone.
source "$(dirname "$0")/lib/desktop.sh"
program="$BUILD/tests/e2e/tool/velmora_e2e"
skip_without_gtk "menu tooltip" "$program"
start_desktop

t="$(mktemp -d)"
log="$ARTIFACTS/menu-tooltip.log"
"$BUILD/tests/e2e/tool/seed_notes" "$t/data" "Einkaufsliste" >/dev/null
VELMORA_TEST_TRACE=1 VELMORA_DATA_DIR="$t/data" XDG_CONFIG_HOME="$t/config" XDG_RUNTIME_DIR="$t/run" \
  desktop_spawn "$program" >"$log" 2>&1
fail() { fail_with_log menu-tooltip "$@"; }

pinned_note() { app_windows 'reader-[0-9]+' | awk '$5 == 320 && $6 == 235 { found = 1 } END { exit !found }'; }
wait_for 60 pinned_note || fail "the pinned note window did not show: $(app_windows | tr '\n' ';')"
read -r _ note_label nx ny _ < <(app_window 'reader-[0-9]+')
wait_for 60 settled "$note_label" || fail "the note page did not settle"

# "<x> <y> <width> <height>" of each shown tooltip window of the program.
tooltips() {
  local w ws
  ws="$(find_windows --onlyvisible --classname '^velmora(_e2e)?$')" || return 1
  for w in $ws; do
    xprop -id "$w" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q _NET_WM_WINDOW_TYPE_TOOLTIP && geometry "$w"
  done
  return 0
}
tooltip_shown() { [ -n "$(tooltips)" ]; }
# tooltip_over <x> <y> <width> <height>: a tooltip overlaps that rectangle.
tooltip_over() {
  tooltips | awk -v x="$1" -v y="$2" -v w="$3" -v h="$4" \
    '$1 < x + w && x < $1 + $3 && $2 < y + h && y < $2 + $4 { found = 1 } END { exit !found }'
}

# Header buttons from the right: close, options, pin; each 28 px with 2 px between, 14 px padding.
options_x=$((nx + 320 - 14 - 28 - 2 - 14)) pin_x=$((nx + 320 - 14 - 28 - 2 - 28 - 2 - 14)) button_y=$((ny + 10 + 16))

# The options button shows its tooltip while the pointer rests on it, and
# keeps it while the pointer moves 1 px at a time from the button's left
# padding over its icon to its right padding. GTK hides a tooltip at the
# motion its query refuses or that leaves the tooltip's area, until the next
# rest: a look a moment after each step sees one a motion took down.
xdotool mousemove $((options_x - 13)) "$button_y" mousemove $((options_x - 10)) "$button_y"
wait_for 30 tooltip_shown || fail "no tooltip over the options button"
missed=0
for step in $(seq 20); do
  xdotool mousemove $((options_x - 10 + step)) "$button_y"
  sleep 0.15
  tooltip_shown || missed=$((missed + 1))
done
[ "$missed" = 0 ] || { screenshot menu-tooltip-moving; fail "the tooltip was gone at $missed of 20 looks while the pointer moved over the button"; }

# Opened, the menu lies under the button, where the tooltip comes.
xdotool click 1
wait_for 30 app_shown menu || fail "no options menu after a click on the options button"
read -r _ _ mx my mw mh < <(app_window menu)
wait_for 30 settled menu || fail "the menu page did not settle"

# The pointer rests on the button again, then on the pin beside it: the hover
# delay is half a second, so three seconds of rest would show a tooltip.
rests_without_tooltip() {
  local i
  xdotool mousemove "$1" "$button_y" mousemove_relative 1 0
  for i in $(seq 30); do
    tooltip_over "$mx" "$my" "$mw" "$mh" && return 1
    sleep 0.1
  done
  return 0
}
rests_without_tooltip "$options_x" || { screenshot menu-tooltip-options; fail "the options button's tooltip lies over its menu: $(tooltips)"; }
rests_without_tooltip "$pin_x" || { screenshot menu-tooltip-pin; fail "the pin's tooltip lies over the menu: $(tooltips)"; }
app_shown menu || fail "the menu closed while the pointer rested on the note"
screenshot menu-tooltip

# A press on the desktop closes the menu; the buttons have their tooltips back.
xdotool mousemove 100 600 click 1
wait_for 30 app_gone menu || fail "the menu stayed after a press on the desktop"
xdotool mousemove $((options_x - 3)) "$button_y" mousemove "$options_x" "$button_y"
wait_for 30 tooltip_shown || fail "no tooltip over the options button once the menu is gone"
rm -rf "$t"
echo "menu tooltip: passed"
