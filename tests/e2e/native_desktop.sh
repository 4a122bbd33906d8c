#!/usr/bin/env bash
# The native layer on a real desktop (Xvfb, openbox, xcompmgr): the loading
# window until the first windows are ready, then the grip at the right edge
# and the one-time hint beside it; the panel slides in when the pointer
# reaches the grip and out when it leaves; a desktop note lies below other
# programs and an on-top note above them; both step aside for a full-screen
# program and come back in their layers; the panel shows the desktop through
# its glass; a note dragged by its header snaps to the work area's edge; notes
# the user moved through the window manager or dragged keep their place after a restart,
# while a move the window manager makes on its own as the work area changes is not kept;
# the toast (shortcut taken) is 350 × 55; a press 5 px in from a note's
# lower right corner resizes it, and the new size is saved.
source "$(dirname "$0")/lib/desktop.sh"
program="$BUILD/src/velmora"
xclient="$BUILD/tests/e2e/tool/xclient"
skip_without_gtk "native desktop" "$program" "$xclient"
start_desktop
desktop_spawn xcompmgr >"$ARTIFACTS/xcompmgr.log" 2>&1

new_profile native-desktop
"$BUILD/tests/e2e/tool/seed_notes" "$data" Eins +Zwei >/dev/null

fail() {
  echo "FAILED: $*"
  program_state
  app_windows | sed 's/^/window /' 
  python3 -c "import sqlite3; print('placements', sqlite3.connect('$data/notes.db').execute('select id, win_x, win_y from notes').fetchall())" || true
  cat "$log"
  screenshot native-desktop-failed || true
  exit 1
}

read -r wx wy ww wh _ < <(xprop -root _NET_WORKAREA | sed 's/.*= //; s/,/ /g')
right=$((wx + ww))

# A plain window of another program behind the panel's upper half.
desktop_spawn "$xclient" window $((right - 700)) 0 700 400 2040c0 >/dev/null

no_shown_class() { ! shown_class "$1"; }
pixel() { convert "$ARTIFACTS/$1.png" -crop "1x1+$2+$3" -depth 8 txt:- | tail -1 | sed 's/.*(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1 \2 \3/'; }
note_rect() { # the n-th pinned note of the cascade, 320 × 235 at 100 %
  local o=$((26 * $1))
  echo "$((right - 320 - 330 - o)) $((wy + wh * 14 / 100 + o)) 320 235"
}

# --- first start: the loading window, then the grip and the hint
spawn_program
seen_loading=0
end=$((SECONDS + 60))
while [ "$SECONDS" -lt "$end" ]; do
  shown_class velmora.loading && seen_loading=1
  shown_class velmora.edge && break
  sleep 0.1
done
[ "$seen_loading" = 1 ] || fail "no loading window before the grip"
shown_class velmora.edge || fail "no grip"
no_shown_class velmora.loading || fail "the loading window stayed"

grip="$(by_class velmora.edge)"
expected_grip="$((right - 12)) $((wy + (wh * 9 + 50) / 100)) 12 113"
[ "$(geometry "$grip")" = "$expected_grip" ] || fail "grip at $(geometry "$grip"), expected $expected_grip"
xprop -id "$grip" WM_CLASS | grep -q '"velmora.edge", "velmora.edge"' || fail "grip class $(xprop -id "$grip" WM_CLASS)"
wait_for 30 shown_class velmora.guide || fail "no hint beside the grip"
read -r hx hy hw hh < <(geometry "$(by_class velmora.guide)")
[ $((hx + hw)) -eq $((right - 12 - 4)) ] && [ "$hw" -eq 264 ] && [ "$hh" -eq 54 ] ||
  fail "hint at $hx $hy $hw $hh"

# The restored notes: the desktop note below other programs, the other on top.
wait_for 60 window_at "$(note_rect 1)" >/dev/null || fail "no desktop note at $(note_rect 1)"
wait_for 30 window_at "$(note_rect 2)" >/dev/null || fail "no on-top note at $(note_rect 2)"
desk_note="$(window_at "$(note_rect 1)")"
top_note="$(window_at "$(note_rect 2)")"
wait_for 30 has_state "$desk_note" _NET_WM_STATE_BELOW || fail "desktop note not below: $(xprop -id "$desk_note" _NET_WM_STATE)"
wait_for 30 has_state "$top_note" _NET_WM_STATE_ABOVE || fail "on-top note not above: $(xprop -id "$top_note" _NET_WM_STATE)"
screenshot native-desktop-start

# --- the pointer on the grip slides the panel in; leaving takes it out
xdotool mousemove "$((right - 1))" 150
wait_for 30 no_shown_class velmora.guide || fail "the hint stayed when the pointer reached the grip"
# The panel stands 10 px from the right edge.
panel_shown() { app_windows panel | awk -v x="$((right - 10 - 300))" '$3 == x { found = 1 } END { exit !found }'; }
wait_for 30 panel_shown || fail "the panel did not come: $(app_windows | tr '\n' ';')"
read -r panel _ < <(app_window panel)
wait_for 30 has_state "$panel" _NET_WM_STATE_ABOVE || fail "panel not kept above"
# Glass: the panel's upper half lies over the blue window, its lower half
# over the bare desktop; both show through (once the slide has ended and the
# page is drawn).
glass() {
  screenshot native-desktop-glass >/dev/null
  read -r r1 g1 b1 < <(pixel native-desktop-glass $((right - 150)) 300)
  read -r r2 g2 b2 < <(pixel native-desktop-glass $((right - 150)) 700)
  [ $((b1 - r1)) -gt $((b2 - r2 + 40)) ]
}
wait_for 30 glass || fail "no desktop through the glass: ($r1,$g1,$b1) over blue, ($r2,$g2,$b2) over grey"

# "New note" in the panel opens compose, which stays once it has the focus
# (the window manager passes the focus on through no window at all).
xdotool mousemove $((right - 310 + 150)) 137 click 1
wait_for 30 app_shown compose || fail "no compose from the panel's New note"
read -r compose _ < <(app_window compose)
wait_for 30 active_is "$compose" || fail "compose did not take the focus"
sleep 1
app_shown compose || fail "compose closed again after it took the focus"
app_shown panel || fail "the panel closed when compose took the focus"
xdotool key Escape
wait_for 30 app_gone compose || fail "an empty compose stayed after Escape"

xdotool mousemove 400 500
wait_for 30 hidden "$panel" || fail "the panel stayed after the pointer left"

# The slide, measured by the panel's visible shape: it moves in from the right.
shapes="$ARTIFACTS/native-desktop-slide.txt"
"$xclient" shapes "$panel" 60 >"$shapes" &
watcher=$!
wait_for 30 grep -q ready "$shapes" || fail "no shape watcher"
xdotool mousemove "$((right - 1))" 150
wait "$watcher" || true
awk 'NR>1 {print}' "$shapes" >"$shapes.steps"
# It moves in from the right step by step and ends in place; how evenly and
# how fast is bench/native.sh's to measure.
awk 'NR==1 {first=$2} {if (NR>1 && $2>prev) bad=1; prev=$2}
     END {exit !(NR>=2 && first>0 && prev==0 && !bad)}' "$shapes.steps" ||
  fail "the slide's offsets over time: $(tr '\n' ';' <"$shapes.steps")"
xdotool mousemove 400 500
wait_for 30 hidden "$panel" || fail "the panel stayed after the pointer left again"

# --- dragging a note by its header: it snaps flush to the work area's edge
read -r zx zy _ _ < <(geometry "$top_note")
xdotool mousemove $((zx + 60)) $((zy + 18)) mousedown 1
xdotool mousemove $((zx + 70)) $((zy + 18))  # past the page's drag threshold
# The drag has begun once the window follows the pointer (10 px either way,
# whether it began before or after this first step).
nudge=0
follows() {
  nudge=$((1 - nudge))
  xdotool mousemove $((zx + 70 + nudge * 10)) $((zy + 18))
  sleep 0.2
  [ "$(geometry "$top_note" | cut -d' ' -f1)" != "$zx" ]
}
wait_for 30 follows || fail "the note did not follow the pointer"
xdotool mousemove $((wx + 5 + 60)) $((zy + 60))  # the window 5 px from the left edge
dragged="$wx $((zy + 42)) 320 235"
wait_for 30 window_at "$dragged" >/dev/null || fail "the dragged note is at $(geometry "$top_note"), expected $dragged"
xdotool mouseup 1
wait_for 30 window_at "$dragged" >/dev/null || fail "the dropped note is at $(geometry "$top_note"), expected $dragged"
xdotool mousemove 400 500

# --- a full-screen program: the grip and the notes step aside and come back
"$xclient" fullscreen >/dev/null &
full=$!
own_record "$full"
wait_for 30 hidden "$desk_note" || fail "the desktop note stayed over the full-screen program"
wait_for 30 hidden "$top_note" || fail "the on-top note stayed over the full-screen program"
wait_for 30 hidden "$grip" || fail "the grip stayed over the full-screen program"
own_kill "$full"
wait "$full" 2>/dev/null || true
wait_for 30 viewable "$desk_note" || fail "the desktop note did not come back"
wait_for 30 viewable "$top_note" || fail "the on-top note did not come back"
wait_for 30 viewable "$grip" || fail "the grip did not come back"
wait_for 30 has_state "$desk_note" _NET_WM_STATE_BELOW || fail "the desktop note came back out of its layer: $(xprop -id "$desk_note" _NET_WM_STATE)"
wait_for 30 has_state "$top_note" _NET_WM_STATE_ABOVE || fail "the on-top note came back out of its layer"

# --- a note the user moves through the window manager (Alt + drag) keeps its place
# The other program's window covers the desktop note: out of the way first.
xdotool windowmove "$(find_windows --name '^xclient$' | head -1)" 0 600
read -r mx my _ _ < <(geometry "$desk_note")
alt_drag 1 $((mx + 160)) $((my + 120)) $((300 - mx)) $((400 - my)) window_at "300 400 320 235" >/dev/null ||
  fail "the note did not move: $(geometry "$desk_note")"
# The move settles, then the layout is saved (and the drag's before it).
# saved_at <x> <y> [<width> <height>]: a note's saved place (and size).
saved_at() {
  python3 -c "import sqlite3, sys
columns = ['win_x', 'win_y', 'win_w', 'win_h'][:len(sys.argv) - 1]
where = ' and '.join(c + ' = ?' for c in columns)
sys.exit(sqlite3.connect('$data/notes.db').execute('select 1 from notes where ' + where, [int(a) for a in sys.argv[1:]]).fetchone() is None)" "$@" 2>/dev/null
}
wait_for 30 saved_at 300 400 || fail "the moved note's place was not saved"
wait_for 30 saved_at "$wx" $((zy + 42)) || fail "the dragged note's place was not saved"

# --- the window manager moving a note on its own as the work area changes (a
# panel came) is no layout of the user's: the note goes back to its saved place.
# The pages are held meanwhile, so the move has settled before the program
# lays the notes out for the new work area.
own_children "$app" WebKitWebProcess
pages=$FOUND_PIDS
[ -n "$pages" ] || fail "no web process"
own_kill -STOP $pages
xprop -root -f _NET_WORKAREA 32c -set _NET_WORKAREA "$(xprop -root _NET_WORKAREA | sed 's/.*= //')"
xdotool windowmove "$desk_note" 300 460
wait_for 30 window_at "300 460 320 235" >/dev/null || { own_kill -CONT $pages; fail "the window manager did not move the note: $(geometry "$desk_note")"; }
# Once settled, a move taken for the user's would be saved at once.
if wait_for 3 saved_at 300 460; then own_kill -CONT $pages; fail "the window manager's own move was saved as the note's place"; fi
own_kill -CONT $pages
wait_for 30 window_at "300 400 320 235" >/dev/null || fail "the window manager's own move was kept: $(geometry "$desk_note")"
saved_at 300 400 || fail "the note's saved place changed"
own_kill "$app"
wait "$app" 2>/dev/null || true

# --- second start with Ctrl+Alt+N taken: the toast says so, at its size
"$xclient" grab ctrl+alt+n >"$ARTIFACTS/native-grab.txt" &
grabber=$!
own_record "$grabber"
wait_for 30 grep -q grabbed "$ARTIFACTS/native-grab.txt" || fail "could not take the shortcut"
# The toast first: it goes 3.5 s after the program made it, which a busy
# machine may take to show it, so that it may be shown only a moment; the
# notes stay. The X server's word on each window shown tells whether it came.
watched="$ARTIFACTS/native-windows.txt"
watch_windows "$watched" || fail "the windows shown could not be watched"
spawn_program
toast="$((wx + (ww - 350) / 2)) $((wy + wh - 55 - 30)) 350 55"
toast_seen() { windows_seen "$watched" | grep -q "^shown 0x[0-9a-f]* $toast\$"; }
wait_for 60 toast_seen ||
  fail "no toast at $toast; windows of its size shown and hidden: $(windows_seen "$watched" | grep ' 350 55$' | tr '\n' ';')"
screenshot native-desktop-toast
wait_for 60 window_at "300 400 320 235" >/dev/null || fail "the moved note is not at its place after a restart"
wait_for 30 window_at "$dragged" >/dev/null || fail "the dragged note is not at its place after a restart"

# --- a press 5 px in from a note's lower right corner resizes it
corner_note="$(window_at "$dragged")"
read -r cx cy _ _ < <(geometry "$corner_note")
xdotool mousemove $((cx + 320 - 5)) $((cy + 235 - 5)) mousedown 1
for step in 1 2 3 4 5 6; do
  xdotool mousemove $((cx + 320 - 5 + step * 10)) $((cy + 235 - 5 + step * 6))
  sleep 0.05
done
grown() { read -r _ _ gw gh < <(geometry "$corner_note") && [ "$gw" -gt 320 ] && [ "$gh" -gt 235 ]; }
wait_for 30 grown || fail "a press 5 px in from the corner did not resize the note: $(geometry "$corner_note")"
xdotool mouseup 1
# The resize is the user's: once it settled, its size is saved.
saved_as_shown() { read -r _ _ gw gh < <(geometry "$corner_note") && saved_at "$cx" "$cy" "$gw" "$gh"; }
wait_for 30 saved_as_shown || fail "the resized note's size was not saved: $(geometry "$corner_note")"
own_kill "$grabber" "$app"
wait "$app" 2>/dev/null || true
rm -rf "$data" "$config" "$runtime"
echo "native desktop: passed"
