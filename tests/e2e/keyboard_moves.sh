#!/usr/bin/env bash
# A note moved and sized by the window manager's keyboard operations (Alt+F7,
# Alt+F8 and the arrow keys, on xfwm4 and marco) keeps its place: what the
# window manager did for the user is stored as the note's place, though it
# took no pointer from the note.
source "$(dirname "$0")/lib/desktop.sh"
program="$BUILD/tests/e2e/tool/velmora_e2e"
skip_without_gtk "keyboard moves" "$program" "$BUILD/tests/e2e/tool/seed_notes"
on_window_managers xfwm4 marco
start_desktop

name="keyboard-moves-$VELMORA_E2E_WM"
new_profile "$name"
"$BUILD/tests/e2e/tool/seed_notes" "$data" Eins >/dev/null
spawn_program VELMORA_TEST_TRACE=1
fail() { fail_with_log "$name" "$@"; }

wait_for 60 notes_shown 1 || fail "the pinned note did not show: $(visible)"
read -r note label nx ny _ < <(app_window 'reader-[0-9]+')
wait_for 60 settled "$label" || fail "the note page did not settle"

stored_place() { sqlite3 "$data/notes.db" "SELECT win_x, win_y, win_w, win_h FROM notes WHERE title = 'Eins'" | tr '|' ' '; }
stored_as_shown() { [ -n "$(stored_place)" ] && [ "$(stored_place)" = "$(geometry "$note")" ]; }
changed() { [ "$(geometry "$note")" != "$1" ]; }

# <operation> <keys>: the user starts the window manager's move or resize of
# the active note and steps it with the keys, then ends it with Return.
for op in "alt+F7 Left" "alt+F8 Right" "alt+F7 Up" "alt+F8 Down"; do
  read -r start key <<<"$op"
  xdotool mousemove $((nx + 60)) $((ny + 100)) click 1
  wait_for 30 active_is "$note" || fail "$op: a click did not give the note the focus"
  before="$(geometry "$note")"
  xdotool key "$start"
  sleep 0.5
  for _ in 1 2 3 4 5; do
    xdotool key "$key"
    sleep 0.1
  done
  wait_for 30 changed "$before" || fail "$op: the window manager did not move or size the note"
  xdotool key Return
  wait_for 30 stored_as_shown ||
    fail "$op: the note is at $(geometry "$note"), but its stored place is '$(stored_place)'"
  read -r _ _ nx ny _ < <(app_window 'reader-[0-9]+')
done
screenshot "$name"
rm -rf "$data" "$config" "$runtime"
echo "keyboard moves ($VELMORA_E2E_WM): passed"
