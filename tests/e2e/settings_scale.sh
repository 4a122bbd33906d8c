#!/usr/bin/env bash
# The settings window follows the interface scale set last, on openbox, xfwm4
# and i3, with ten busy loops beside the program, three of them on the window
# manager's core: settings from the tray's menu, then rounds of a click on
# "150 %" and Ctrl+0 right after it. In every other round the window manager
# is stopped from the click's press until Ctrl+0 is answered, as a busy one
# that has not yet taken up the larger size when the smaller comes, and then
# goes on at the lowest priority, slow to carry out what it took up (xfwm4
# then told the larger size's move, took long and then carried out its
# resize). Last, a late answer forced: at 150 % the window manager is
# stopped, Ctrl+0 asks for Auto and the window is told it is at 150 %, as a
# window manager tells before it takes up the next request (GTK then asked
# for 150 % again and held the window to it). After each round the window is
# 448 × 600 where it opened, its least and greatest size (WM_NORMAL_HINTS)
# are that size, and no place of it is stored: the user never moved it.
source "$(dirname "$0")/lib/desktop.sh"
program="$BUILD/tests/e2e/tool/velmora_e2e"
skip_without_gtk "settings scale" "$program" "$BUILD/tests/e2e/tool/xembed_tray"
on_window_managers openbox xfwm4 i3
start_desktop

name="settings-scale-$VELMORA_E2E_WM"
new_profile "$name"
desktop_spawn "$BUILD/tests/e2e/tool/xembed_tray" >"$runtime/xembed"
spawn_program --control VELMORA_TEST_TRACE=1 LANG=C.UTF-8 NO_AT_BRIDGE=1
fail() {
  resume_window_manager
  fail_with_log "$name" "$@"
}

read -r ix iy _ < <(tray_icon "$runtime/xembed") || fail "the icon did not dock into the tray"
wait_for 60 grip_shown || fail "no grip"
tray_click "$ix" "$iy" 3
wait_for 30 tray_menu_open || fail "a right click on the tray icon did not open its menu"
xdotool key Down Return
wait_for 30 app_shown settings || fail "no settings window from the tray's menu: $(visible)"
wait_for 60 settled settings || fail "the settings page did not settle"
read -r settings _ < <(app_window settings)
# limits <width> <height>: the window's least and greatest size are both that.
limits() {
  local hints
  hints="$(xprop -id "$settings" WM_NORMAL_HINTS 2>/dev/null)"
  grep -q "minimum size: $1 by $2\$" <<<"$hints" && grep -q "maximum size: $1 by $2\$" <<<"$hints"
}
hints() { xprop -id "$settings" WM_NORMAL_HINTS | grep -E 'minimum|maximum' | tr -s '\t\n' ' '; }
at_rest() { [ "$(geometry "$settings")" = "$at_auto" ] && limits 448 600; }
# stays_at_rest: at rest for a second.
stays_at_rest() {
  local i
  for i in $(seq 10); do
    at_rest || return 1
    sleep 0.1
  done
}
# Where it opened at Auto is where it goes back to.
opened() { limits 448 600 && geometry "$settings" | grep -q ' 448 600$'; }
wait_for 30 opened || fail "settings at $(geometry "$settings"), $(hints); expected 448 × 600"
at_auto="$(geometry "$settings")"

# The "150 %" button, the last of the scale's; the window is at Auto, and
# so at the same place, before every round.
echo 'settings where .scale-steps button:last-child' >&3
_placed() { grep -q '^velmora-where settings [0-9.]* [0-9.]*$' "$log"; }
wait_for 20 _placed || fail "the page did not say where the 150 % button is"
read -r fx fy < <(grep '^velmora-where settings' "$log" | tail -1 | cut -d' ' -f3-)
read -r bx by < <(awk -v at="$at_auto" -v fx="$fx" -v fy="$fy" \
  'BEGIN { split(at, g, " "); printf "%d %d\n", g[1] + g[3] * fx, g[2] + g[4] * fy }')

# answered <log line> <value>: the page asked for that scale after the line,
# and every call of the settings page since then has its answer.
answered() {
  local since calls replies
  since="$(tail -n +"$1" "$log")"
  grep -qF "call settings dispatch {\"op\":\"setting\",\"args\":{\"key\":\"scale\",\"value\":$2}}" <<<"$since" || return 1
  calls="$(grep -c '^velmora-trace: call settings dispatch' <<<"$since" || true)"
  replies="$(grep -c '^velmora-trace: reply settings dispatch' <<<"$since" || true)"
  [ "$calls" -eq "$replies" ]
}

# Nothing of the settings window is stored.
unplaced() { [ "$(sqlite3 "$data/notes.db" "SELECT count(*) FROM window_layouts WHERE label = 'settings'")" = 0 ]; }
layouts() { sqlite3 "$data/notes.db" 'SELECT * FROM window_layouts' | tr '\n' ';'; }

# pressed <log line>: the page had a press after the line.
pressed() { tail -n +"$1" "$log" | grep -qF 'call settings dispatch {"op":"outside"'; }

# Three of the busy loops share the window manager's core.
taskset -pc 0 "$_desktop_wm" >/dev/null
for i in 1 2 3; do desktop_spawn taskset -c 0 bash -c 'while :; do :; done'; done
for i in $(seq 7); do desktop_spawn bash -c 'while :; do :; done'; done

for round in 1 2 3 4 5 6; do
  stopped=$((round % 2))
  line=$(($(wc -l <"$log") + 1))
  # The press first, until the page has it: a window manager that takes it
  # on its way (click to focus) hands it on before it stops.
  xdotool mousemove "$bx" "$by" mousedown 1
  wait_for 10 pressed "$line" ||
    fail "round $round: the page did not get the press on 150 %"
  if [ "$stopped" = 1 ]; then pause_window_manager || fail "round $round: the window manager could not be paused"; fi
  xdotool mouseup 1
  wait_for 30 answered "$line" 150 || fail "round $round: the click on 150 % was not answered"
  line=$(($(wc -l <"$log") + 1))
  xdotool key ctrl+0
  wait_for 30 answered "$line" 0 || fail "round $round: Ctrl+0 was not answered"
  if [ "$stopped" = 1 ]; then
    renice -n 19 -p "$_desktop_wm" >/dev/null
    resume_window_manager
  fi
  wait_for 30 at_rest ||
    fail "round $round$([ "$stopped" = 1 ] && echo ', window manager stopped'): settings at $(geometry "$settings"), $(hints); expected $at_auto"
  # What the window manager still had to carry out comes now.
  renice -n 0 -p "$_desktop_wm" >/dev/null
  wait_for 30 stays_at_rest ||
    fail "round $round$([ "$stopped" = 1 ] && echo ', window manager stopped'): settings went on to $(geometry "$settings"), $(hints)"
  unplaced || fail "round $round: a place of settings was stored: $(layouts)"
done
# A late answer forced: at 150 %, the window manager is stopped, Ctrl+0
# asks for Auto, and the window is told meanwhile that it is at 150 %, as a
# window manager does before it takes up the next request. Then it goes on.
line=$(($(wc -l <"$log") + 1))
xdotool mousemove "$bx" "$by" click 1
wait_for 30 answered "$line" 150 || fail "late answer: the click on 150 % was not answered"
at_150() { geometry "$settings" | grep -q ' 672 900$' && limits 672 900; }
wait_for 30 at_150 || fail "late answer: settings at $(geometry "$settings"), $(hints); expected 672 × 900"
read -r lx ly _ < <(geometry "$settings")
pause_window_manager || fail "late answer: the window manager could not be paused"
line=$(($(wc -l <"$log") + 1))
xdotool key ctrl+0
wait_for 30 answered "$line" 0 || fail "late answer: Ctrl+0 was not answered"
"$BUILD/tests/e2e/tool/xclient" tell "$settings" "$lx" "$ly" 672 900 || fail "late answer: xclient could not tell"
sleep 0.5
resume_window_manager
wait_for 30 at_rest || fail "late answer: settings at $(geometry "$settings"), $(hints); expected $at_auto"
wait_for 30 stays_at_rest || fail "late answer: settings went on to $(geometry "$settings"), $(hints)"
# A move of the user's is stored once the window has been quiet for a
# quarter of a second.
sleep 1
unplaced || fail "a place of settings was stored after the rounds: $(layouts)"
screenshot "$name"
rm -rf "$data" "$config" "$runtime"
echo "settings scale ($VELMORA_E2E_WM): passed"
