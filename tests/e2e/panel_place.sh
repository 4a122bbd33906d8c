#!/usr/bin/env bash
# The panel's place on a real desktop (Xvfb, openbox, xcompmgr), fresh data
# folder: the pointer goes onto the grip, into the panel and away again, as a
# person does, many times; each time the panel shows at the right edge of the
# work area, never where the window manager happened to report it last.
source "$(dirname "$0")/lib/desktop.sh"
program="$BUILD/src/velmora"
skip_without_gtk "panel place" "$program"
start_desktop
desktop_spawn xcompmgr >"$ARTIFACTS/xcompmgr.log" 2>&1

new_profile panel-place
cycles="${PANEL_CYCLES:-30}"

read -r wx wy ww wh _ < <(xprop -root _NET_WORKAREA | sed 's/.*= //; s/,/ /g')
right=$((wx + ww))
# 300 × 85 % of the work area, 10 px from its right edge, 4 % down.
expected="$((right - 10 - 300)) $((wy + wh * 4 / 100)) 300 $((wh * 85 / 100))"

spawn_program
wait_for 60 grip_shown || fail_with_log panel-place "no grip"

# glide <x> <y>: the pointer moves there in steps, as a hand moves it.
px0=400 py0=500
glide() {
  local k
  for ((k = 1; k <= 8; k++)); do
    xdotool mousemove $((px0 + ($1 - px0) * k / 8)) $((py0 + ($2 - py0) * k / 8))
    sleep 0.03
  done
  px0=$1 py0=$2
}
panel_line() { app_window panel; }
panel_gone() { app_gone panel; }
for ((i = 1; i <= cycles; i++)); do
  glide "$((right - 1))" 150
  wait_for 30 panel_line >/dev/null || fail_with_log panel-place "cycle $i: the panel did not come"
  read -r _ _ px py pw ph < <(panel_line)
  [ "$px $py $pw $ph" = "$expected" ] || fail_with_log panel-place "cycle $i: the panel is at $px $py $pw $ph, expected $expected"
  # A person's pace: a moment on the grip, in the panel, away; then it slides out.
  sleep 1
  glide "$((right - 150))" 400
  sleep 1
  glide 400 500
  wait_for 30 panel_gone || fail_with_log panel-place "cycle $i: the panel stayed after the pointer left"
  sleep 1
done
xdotool mousemove "$((right - 1))" 150
wait_for 30 panel_line >/dev/null || fail_with_log panel-place "the panel did not come at the end"
screenshot panel-place
rm -rf "$data" "$config" "$runtime"
