#!/usr/bin/env bash
# On a tiling window manager (i3, its bar at the bottom), fresh start with two
# pinned notes: the first note's window floats at its own size rather than
# filling a tile; the second is tiled by a rule of the user's, and that size is
# the window manager's, never stored as the note's place (nor the first's
# place), neither at the start nor as i3 makes room for another program's
# window and takes it back, also right after or while a third program holds
# the pointer, nor as a key binding makes it full screen and back; what the
# user does to the floating note through the window
# manager, by the pointer or by i3's commands, is stored. The panel, shown ten
# times from the grip, comes each time to the same place, clear of the bar: i3
# takes a window on where it lies, and nothing the window manager did carries
# it further. At the next start the floating note comes back to the place
# stored.
source "$(dirname "$0")/lib/desktop.sh"
program="$BUILD/tests/e2e/tool/velmora_e2e"
skip_without_gtk "tiling wm" "$program" "$BUILD/tests/e2e/tool/seed_notes"
I3_RULES='floating_modifier Mod1
bindsym Mod1+f fullscreen toggle
for_window [window_role="^reader-1$"] floating disable'
start_desktop i3

new_profile tiling-wm
"$BUILD/tests/e2e/tool/seed_notes" "$data" Eins Zwei >/dev/null
spawn_program

read -r _ screen_w screen_h < <(xwininfo -root | awk '/Width:/ {w = $NF} /Height:/ {h = $NF} END {print "root", w, h}')
bar_top="$(xwininfo -id "$(find_windows --onlyvisible --class '^i3bar$' | head -1)" | awk '/Absolute upper-left Y/ {print $NF}')"

wait_for 60 notes_shown 2 || fail_with_log tiling-wm "expected two notes: $(app_windows | tr '\n' ';')"
read -r _ _ _ _ fw fh < <(app_window reader-0)
[ "$fw" -lt "$((screen_w / 2))" ] && [ "$fh" -lt "$((bar_top / 2))" ] ||
  fail_with_log tiling-wm "the note was tiled: $(app_window reader-0)"
read -r _ _ _ _ tiled_w _ < <(app_window reader-1)
[ "$tiled_w" -ge "$((screen_w / 2))" ] || fail_with_log tiling-wm "the rule did not tile the second note: $(visible)"
# A moment for the window manager's changes to settle; nothing of them is stored.
sleep 2
stored="$(sqlite3 "$data/notes.db" 'SELECT title, win_x, win_y, win_w, win_h FROM notes WHERE win_w IS NOT NULL')"
[ -z "$stored" ] || fail_with_log tiling-wm "stored what the window manager did: $stored ($(app_windows | tr '\n' ';'))"

# Another program's window opens beside the tiled note and closes again,
# three times: the second time, another program (a launcher, a screenshot
# tool) takes the pointer for a moment, with it over the tiled note, just
# before; the third time, such a program holds the pointer while i3 makes room
# and takes it back. i3 sizes the tiled note each time, which is never stored. After each, the user moves the floating note with
# the window manager's own move (Alt + drag), or resizes it (Alt + right
# drag), and that is stored; i3 sized the tiled note before, so a place
# stored for it would be there by then.
stored_places() { sqlite3 "$data/notes.db" 'SELECT win_x, win_y, win_w, win_h FROM notes WHERE win_w IS NOT NULL'; }
# only_stored <x> <y> <width> <height>: the one place stored is this.
only_stored() { [ "$(stored_places)" = "$1|$2|$3|$4" ]; }
tiled_width() { read -r _ _ _ _ w _ < <(app_window reader-1) && [ "$w" "$1" "$2" ]; }
# foreign_grab <no|before|holding>: with before, another program takes the
# pointer for a moment, with it over the tiled note, and lets go; with
# holding, it takes it so and holds it until foreign_release.
holder=""
foreign_grab() {
  local tx ty th
  [ "$1" != no ] || return 0
  read -r _ _ tx ty _ th < <(app_window reader-1)
  xdotool mousemove $((tx + 20)) $((ty + th - 20))
  if [ "$1" = before ]; then
    "$BUILD/tests/e2e/tool/xclient" hold 0.3 >/dev/null || fail_with_log tiling-wm "the other program did not take the pointer"
    return 0
  fi
  desktop_spawn "$BUILD/tests/e2e/tool/xclient" hold 120 >"$runtime/hold"
  holder=$LAST_PID
  wait_for 30 grep -q held "$runtime/hold" || fail_with_log tiling-wm "the other program did not take the pointer"
}
# The program holding the pointer lets it go, having held it all along.
foreign_release() {
  [ -n "$holder" ] || return 0
  own_alive "$holder" || fail_with_log tiling-wm "the other program let the pointer go too soon"
  own_kill "$holder"
  wait "$holder" 2>/dev/null || true
  holder=""
}

for grab in no before holding; do
  foreign_grab "$grab"
  desktop_spawn "$BUILD/tests/e2e/tool/xclient" window 10 10 300 300 2060a0 >/dev/null
  other=$LAST_PID
  wait_for 30 tiled_width -lt "$tiled_w" || fail_with_log tiling-wm "i3 made no room beside the tiled note: $(visible)"
  foreign_release
  read -r _ _ fx fy fw fh < <(app_window reader-0)
  alt_drag 1 $((fx + fw / 2)) $((fy + fh / 2)) -100 60 window_at "$((fx - 100)) $((fy + 60)) $fw $fh" >/dev/null ||
    fail_with_log tiling-wm "the floating note did not follow the window manager's move: $(visible)"
  wait_for 30 only_stored $((fx - 100)) $((fy + 60)) "$fw" "$fh" ||
    fail_with_log tiling-wm "another window opened (grab: $grab); stored: $(stored_places | tr '\n' ';'), not only the floating note's place ($(visible))"

  foreign_grab "$grab"
  own_kill "$other"
  wait_for 30 tiled_width -eq "$tiled_w" || fail_with_log tiling-wm "i3 did not give the room back: $(visible)"
  foreign_release
  read -r _ _ fx fy fw fh < <(app_window reader-0)
  alt_drag 3 $((fx + fw - 30)) $((fy + fh - 30)) 40 30 window_at "$fx $fy $((fw + 40)) $((fh + 30))" >/dev/null ||
    fail_with_log tiling-wm "the floating note did not follow the window manager's resize: $(visible)"
  wait_for 30 only_stored "$fx" "$fy" $((fw + 40)) $((fh + 30)) ||
    fail_with_log tiling-wm "another window closed (grab: $grab); stored: $(stored_places | tr '\n' ';'), not only the floating note's place ($(visible))"
done

# A key binding that i3 acts on while its key is down, with the tiled note in
# use: full screen and back. The note had the keyboard, which the binding
# took, yet the tiles are i3's: nothing of them is stored.
read -r tiled _ tx ty _ _ < <(app_window reader-1)
xdotool mousemove $((tx + 40)) $((ty + 40)) click 1
wait_for 30 active_is "$tiled" || fail_with_log tiling-wm "a click did not give the tiled note the focus: $(active)"
stored_before="$(stored_places)"
xdotool key alt+f
wait_for 30 tiled_width -eq "$screen_w" || fail_with_log tiling-wm "the key binding did not make the tiled note full screen: $(visible)"
xdotool key alt+f
wait_for 30 tiled_width -eq "$tiled_w" || fail_with_log tiling-wm "the key binding did not tile the note again: $(visible)"
sleep 2
[ "$(stored_places)" = "$stored_before" ] ||
  fail_with_log tiling-wm "full screen by a key binding; stored: $(stored_places | tr '\n' ';'), not only the floating note's place"

# The user moves and sizes the floating note with i3's commands, which its
# key bindings run: the window manager takes no pointer, and it is stored too.
floating() { i3-msg -q "[window_role=\"^reader-0\$\"] $*"; }
read -r _ _ fx fy fw fh < <(app_window reader-0)
floating move left 100 px
wait_for 30 window_at "$((fx - 100)) $fy $fw $fh" >/dev/null ||
  fail_with_log tiling-wm "i3's command did not move the floating note: $(visible)"
wait_for 30 only_stored $((fx - 100)) "$fy" "$fw" "$fh" ||
  fail_with_log tiling-wm "moved by i3's command; stored: $(stored_places | tr '\n' ';'), not the floating note's place ($(visible))"
floating resize grow width 40 px
grown_by() { read -r _ _ _ _ w _ < <(app_window reader-0) && [ "$w" -eq $((fw + $1)) ]; }
wait_for 30 grown_by 40 || fail_with_log tiling-wm "i3's command did not widen the floating note: $(visible)"
read -r _ _ fx fy fw fh < <(app_window reader-0)
wait_for 30 only_stored "$fx" "$fy" "$fw" "$fh" ||
  fail_with_log tiling-wm "sized by i3's command; stored: $(stored_places | tr '\n' ';'), not the floating note's place ($(visible))"

wait_for 60 grip_shown || fail_with_log tiling-wm "no grip"
panel_gone() { app_gone panel; }
first=""
for i in 1 2 3 4 5 6 7 8 9 10; do
  xdotool mousemove "$((screen_w - 1))" 150
  wait_for 30 app_shown panel || fail_with_log tiling-wm "show $i: the panel did not come"
  read -r _ _ px py pw ph < <(app_window panel)
  [ -n "$first" ] || first="$px $py $pw $ph"
  [ "$px $py $pw $ph" = "$first" ] || fail_with_log tiling-wm "show $i: the panel is at $px $py $pw $ph, first at $first"
  [ $((py + ph)) -le "$bar_top" ] && [ $((px + pw)) -le "$screen_w" ] ||
    fail_with_log tiling-wm "show $i: the panel at $px $py $pw $ph reaches under the bar at $bar_top"
  xdotool mousemove 300 400
  wait_for 30 panel_gone || fail_with_log tiling-wm "show $i: the panel stayed after the pointer left"
done
# At the next start the floating note comes back exactly where it was stored
# (i3 takes a floating window on inside the frame it would draw by default),
# and the tiled note still stores nothing.
stored_before="$(stored_places)"
own_kill "$app"
wait "$app" 2>/dev/null || true
spawn_program
wait_for 60 notes_shown 2 || fail_with_log tiling-wm "expected two notes after a restart: $(visible)"
wait_for 30 window_at "$(tr '|' ' ' <<<"$stored_before")" >/dev/null ||
  fail_with_log tiling-wm "after a restart the floating note is not where it was stored ($stored_before): $(visible)"
sleep 2
[ "$(stored_places)" = "$stored_before" ] ||
  fail_with_log tiling-wm "after a restart; stored: $(stored_places | tr '\n' ';'), not only the floating note's place $stored_before"
screenshot tiling-wm
rm -rf "$data" "$config" "$runtime"
echo "tiling wm: passed"
