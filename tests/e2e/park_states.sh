#!/usr/bin/env bash
# Parking and un-parking a note under xfwm4, which clears a window's states
# when it handles a withdrawal that GTK has already followed with a new
# mapping, which focuses a window raised by its own program, and a window
# shown again after a click in it: ten times the user clicks the other note
# and then this one, parks it with no other program to take the focus (it is
# hidden and shown again), puts it on top and takes it off again. After each
# step the note is still left out of taskbars and pagers, and lies in the
# band it was sent to (_NET_WM_STATE).
source "$(dirname "$0")/lib/desktop.sh"
program="$BUILD/tests/e2e/tool/velmora_e2e"
skip_without_gtk "park states" "$program" "$BUILD/tests/e2e/tool/seed_notes"
start_desktop xfwm4

new_profile park-states
"$BUILD/tests/e2e/tool/seed_notes" "$data" Eins Zwei >/dev/null
spawn_program --control

wait_for 60 notes_shown 2 || fail_with_log park-states "expected two desktop notes: $(app_windows | tr '\n' ';')"
read -r note label nx ny nw nh < <(app_windows 'reader-[0-9]+' | sed -n 1p)
read -r other _ ox oy ow oh < <(app_windows 'reader-[0-9]+' | sed -n 2p)
id="$(sqlite3 "$data/notes.db" "SELECT id FROM notes WHERE title = 'Eins'")"
[ "$label" = reader-0 ] || id="$(sqlite3 "$data/notes.db" "SELECT id FROM notes WHERE title = 'Zwei'")"

# click_clear_of <x y w h> <x y w h>: clicks inside the first window, 12 px
# in from the middle of an edge that the second (cascaded over it) leaves free.
click_clear_of() {
  local x=$1 y=$2 w=$3 h=$4 bx=$5 by=$6 bw=$7 bh=$8 px py
  for p in "$((x + w - 12)) $((y + h / 2))" "$((x + 12)) $((y + h / 2))" "$((x + w / 2)) $((y + h - 12))"; do
    read -r px py <<<"$p"
    ((px >= bx && px < bx + bw && py >= by && py < by + bh)) && continue
    xdotool mousemove "$px" "$py" click 1
    return 0
  done
  return 1
}
# states <window> <wanted...> [-- <unwanted...>]: the window manager's states
# hold every wanted one and no unwanted one.
states() {
  local w=$1 now s unwanted=0
  shift
  now="$(xprop -id "$w" _NET_WM_STATE 2>/dev/null)"
  for s in "$@"; do
    if [ "$s" = -- ]; then unwanted=1; continue; fi
    case "$now" in *"_NET_WM_STATE_$s"*) [ $unwanted = 0 ] || return 1 ;; *) [ $unwanted = 1 ] || return 1 ;; esac
  done
}
# The window manager acts on the hide and show after the parked note's states
# were seen once: they must still hold a moment later.
keeps_states() {
  local i
  for i in $(seq 10); do
    states "$@" || return 1
    sleep 0.1
  done
}
expect() {
  local what=$1
  shift
  wait_for 30 states "$note" "$@" ||
    fail_with_log park-states "round $round, $what: $(xprop -id "$note" _NET_WM_STATE)"
}

for round in 1 2 3 4 5 6 7 8 9 10; do
  click_clear_of "$ox" "$oy" "$ow" "$oh" "$nx" "$ny" "$nw" "$nh" || fail_with_log park-states "the notes cover each other"
  wait_for 30 active_is "$other" || fail_with_log park-states "round $round: the other note did not take the focus"
  click_clear_of "$nx" "$ny" "$nw" "$nh" "$ox" "$oy" "$ow" "$oh"
  wait_for 30 active_is "$note" || fail_with_log park-states "round $round: the note did not take the focus"
  expect "taken up" SKIP_TASKBAR SKIP_PAGER -- BELOW ABOVE
  echo "$label park {}" >&3
  expect "parked" SKIP_TASKBAR SKIP_PAGER BELOW -- ABOVE
  keeps_states "$note" SKIP_TASKBAR SKIP_PAGER BELOW -- ABOVE ||
    fail_with_log park-states "round $round, parked a moment: $(xprop -id "$note" _NET_WM_STATE)"
  echo "$label note-foreground {\"id\":$id,\"value\":true}" >&3
  expect "on top" SKIP_TASKBAR SKIP_PAGER ABOVE -- BELOW
  echo "$label note-foreground {\"id\":$id,\"value\":false}" >&3
  expect "off top" SKIP_TASKBAR SKIP_PAGER -- ABOVE
done
screenshot park-states
rm -rf "$data" "$config" "$runtime"
