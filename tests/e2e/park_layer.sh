#!/usr/bin/env bash
# Parking a desktop note that has the focus, with no other program to hand the
# focus to (only another note, as on a fresh session): the note is hidden and
# shown again to lose the focus, and each time it ends and stays kept below
# other programs (_NET_WM_STATE_BELOW), whether or not the window manager
# gives it the focus back. Taken up again after the user was in another
# window, it comes forward as before.
source "$(dirname "$0")/lib/desktop.sh"
program="$BUILD/tests/e2e/tool/velmora_e2e"
skip_without_gtk "park layer" "$program" "$BUILD/tests/e2e/tool/seed_notes"
start_desktop

new_profile park-layer
"$BUILD/tests/e2e/tool/seed_notes" "$data" Eins Zwei >/dev/null
spawn_program --control

wait_for 60 notes_shown 2 || fail_with_log park-layer "expected two desktop notes: $(app_windows | tr '\n' ';')"
read -r note label _ < <(app_windows 'reader-[0-9]+' | sed -n 1p)
read -r other _ < <(app_windows 'reader-[0-9]+' | sed -n 2p)
lacks_state() { ! has_state "$1" "$2"; }
# Kept below for a while after the park: the window manager maps the note
# again and may hand it the focus back in that time.
stays_below() {
  local i
  for i in $(seq 30); do
    has_state "$note" _NET_WM_STATE_BELOW || return 1
    sleep 0.1
  done
}
wait_for 30 has_state "$note" _NET_WM_STATE_BELOW || fail_with_log park-layer "the note does not start kept below"
for round in 1 2 3 4 5 6 7 8; do
  # The user was in the other note, then takes this one up again.
  xdotool windowactivate "$other" 2>/dev/null || true
  wait_for 30 active_is "$other" || fail_with_log park-layer "round $round: the other note did not take the focus"
  xdotool windowactivate "$note" 2>/dev/null || true
  wait_for 30 active_is "$note" || fail_with_log park-layer "round $round: the note did not take the focus"
  wait_for 30 lacks_state "$note" _NET_WM_STATE_BELOW || fail_with_log park-layer "round $round: the active note stayed below"
  echo "$label park {}" >&3
  wait_for 30 has_state "$note" _NET_WM_STATE_BELOW ||
    fail_with_log park-layer "round $round: the parked note is not kept below: $(xprop -id "$note" _NET_WM_STATE)"
  stays_below || fail_with_log park-layer "round $round: the parked note came forward again: $(xprop -id "$note" _NET_WM_STATE)"
  app_shown "$label" || fail_with_log park-layer "round $round: the parked note is gone"
done
screenshot park-layer
rm -rf "$data" "$config" "$runtime"
