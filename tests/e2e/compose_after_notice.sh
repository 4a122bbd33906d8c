#!/usr/bin/env bash
# Compose opened as the notice goes stays open, on openbox and on xfwm4. The
# notice (a toast, shown after a save) is given the focus by a click and
# closes itself 3.5 s after it appeared; xfwm4 then makes no window active.
# The moment it does, the window manager is stopped for a second while
# Ctrl+Alt+N opens compose: a busy machine's window manager late to activate
# the new window, so that no window stays active for longer than a handover
# takes. That is our notice gone, not the user on the desktop: compose gets
# the focus once the window manager runs again and takes what is typed.
# Three rounds; then, on openbox, a click on the bare desktop still closes
# compose (xfwm4 leaves the focus where it is on such a click).
source "$(dirname "$0")/lib/desktop.sh"
program="$BUILD/tests/e2e/tool/velmora_e2e"
skip_without_gtk "compose after notice" "$program"
on_window_managers openbox xfwm4
start_desktop

name="compose-after-notice-$VELMORA_E2E_WM"
new_profile "$name"
spawn_program --control VELMORA_TEST_TRACE=1 LANG=C.UTF-8 NO_AT_BRIDGE=1
fail() {
  resume_window_manager
  fail_with_log "$name" "$@"
}
wait_for 60 grip_shown || fail "the program did not start"

shows() { page_state "$1" | grep -qF -- "$2"; }
body_focused() { page_state compose | grep -qF '"focus":"textarea.body-field"'; }
# Compose is shown, is the active window and its text has the page's focus; sets $compose.
compose_in_use() {
  wait_for 30 app_shown compose || return 1
  read -r compose _ < <(app_window compose)
  wait_for 30 active_is "$compose" && wait_for 30 body_focused
}
unmanaged() { ! xprop -root _NET_CLIENT_LIST | grep -qiE "$(printf '0x%x' "$1")(,|\$)"; }
# type_into_compose <text>: typed, the text reaches compose's page.
type_into_compose() {
  xdotool type --delay 20 "$1"
  wait_for 30 shows compose "$1"
}

# In the background: the moment the window manager makes no window active,
# stop it, press Ctrl+Alt+N and let it run again a second later (the program
# has long taken a lasting none for the desktop by then); then $runtime/paused.
pause_at_none() {
  rm -f "$runtime/paused"
  (
    exec 4< <(exec xprop -root -spy _NET_ACTIVE_WINDOW)
    spy=$!
    own_record "$spy"
    while read -r line <&4; do
      [[ "$line" =~ \#\ 0x0(,|$) ]] || continue
      pause_window_manager || break
      xdotool key ctrl+alt+n
      sleep 1
      resume_window_manager
      : >"$runtime/paused"
      break
    done
    own_kill "$spy" 2>/dev/null
  ) &
  pauser=$!
  own_record "$pauser"
}
paused() { [ -e "$runtime/paused" ]; }

xdotool key ctrl+alt+n
compose_in_use || fail "no compose in use after Ctrl+Alt+N: $(visible); active: $(active)"
type_into_compose "Notiz 0" || fail "compose did not take the text: $(page_state compose)"
for round in 1 2 3; do
  xdotool key ctrl+Return
  wait_for 30 unmapped "$compose" || fail "round $round: compose stayed after Ctrl+Enter: $(visible)"
  wait_for 30 app_shown toast || fail "round $round: no notice after the save: $(visible)"
  read -r toast _ tx ty _ th < <(app_window toast)
  xdotool mousemove $((tx + 20)) $((ty + th / 2)) click 1
  wait_for 30 active_is "$toast" || fail "round $round: a click did not give the notice the focus: $(active)"
  pause_at_none
  wait_for 30 app_gone toast || fail "round $round: the notice stayed: $(visible)"
  wait_for 30 unmanaged "$toast" || fail "round $round: the window manager kept the gone notice"
  if paused || [ "$(active_id)" = 0x0 ]; then
    wait_for 30 paused || fail "round $round: the window manager was not paused"
  else
    # openbox leaves the gone notice as the active window: no none to wait for.
    own_kill "$pauser" 2>/dev/null || true
    xdotool key ctrl+alt+n
  fi
  compose_in_use || fail "round $round: compose opened as the notice went is not in use: $(visible); active: $(active)"
  type_into_compose "Notiz $round" ||
    fail "round $round: what was typed did not reach compose opened as the notice went: $(visible); $(page_state compose)"
done
screenshot "$name"

if [ "$VELMORA_E2E_WM" = openbox ]; then
  xdotool mousemove 200 800 click 1
  wait_for 30 unmapped "$compose" || fail "a click on the bare desktop left compose open: $(visible); active: $(active)"
fi

own_alive "$app" || fail "velmora exited"
rm -rf "$data" "$config" "$runtime"
echo "compose after notice: passed"
