#!/usr/bin/env bash
# Moving and resizing windows by their pages, one drag after another without a
# click in between, as a hand does it (press, pointer steps, release): a note
# by the text of its header three times, then from its right edge and its
# lower right corner; compose the same way; the note again while compose is
# the active window; the settings window by its header. Every drag moves or
# sizes the window by the pointer's whole travel from the press, and a drag
# over the header's text leaves no text selected in the page. Quick resizes,
# whose pointer comes in one jump, by a note's right edge, lower right corner
# and left edge, released once the window arrived and released at once, size
# it the whole way (no less than its least size, the edges not pressed where
# they were), are stored as its place and leave nothing that sizes it by the
# pointer moved on with the button up. So do resizes by the right edge held
# 300 ms while the program, as on a busy machine, stalls just after its drag
# took the pointer, so that the release comes to the drag's grab: the next
# press on the edge sizes the window again; and so does a press on the left
# edge that came during the stall, which the grab took too. Quick flicks by a header's text, whose
# pointer comes in one to three jumps, move a pinned note and a note not
# pinned the whole way from the press, released once the window arrived and
# released at once; no drag selects anything in the page or takes the X
# primary selection.
source "$(dirname "$0")/lib/desktop.sh"
program="$BUILD/tests/e2e/tool/velmora_e2e"
skip_without_gtk "window drags" "$program" "$BUILD/tests/e2e/tool/seed_notes"
start_desktop

new_profile window-drags
"$BUILD/tests/e2e/tool/seed_notes" "$data" "Einkaufsliste" >/dev/null
loose_id="$("$BUILD/tests/e2e/tool/seed_notes" --unpinned "$data" "Lose Notiz")"
# While this file exists, the program stalls once a drag took the pointer.
stall="$runtime/stall-drags"
spawn_program --control VELMORA_TEST_TRACE=1 VELMORA_TEST_STALL_DRAGS="$stall"

fail() { fail_with_log window-drags "$@"; }

# drag_by_hand <window> <x> <y> <dx> <dy>: presses at (x, y), moves the pointer
# by (dx, dy) in ten steps and lets go. After the first step the hand waits
# until the window follows (a busy machine starts a drag late); it lets go
# after the last step either way. Fails when the window never followed.
drag_by_hand() {
  local id=$1 x=$2 y=$3 dx=$4 dy=$5 before followed=0 step
  before="$(geometry "$id")"
  xdotool mousemove "$x" "$y" mousedown 1
  step=2
  follows() {
    step=$((3 - step)) # back and forth between the first and the second step
    xdotool mousemove $((x + dx * step / 10)) $((y + dy * step / 10))
    sleep 0.1
    [ "$(geometry "$id")" != "$before" ]
  }
  wait_for 20 follows && followed=1
  for step in 3 4 5 6 7 8 9 10; do
    xdotool mousemove $((x + dx * step / 10)) $((y + dy * step / 10))
    sleep 0.05
  done
  xdotool mouseup 1
  [ "$followed" = 1 ]
}

# is_at <window> "<x> <y> <width> <height>": the window's geometry is exactly this.
is_at() { [ "$(geometry "$1")" = "$2" ]; }

# move <name> <window> <dx> <dy> <press x offset> <press y offset>: a drag by the
# header, pressed at that point of the window; the window lands moved by the
# whole travel from the press.
move() {
  local name=$1 id=$2 dx=$3 dy=$4 x y w h
  read -r x y w h < <(geometry "$id")
  drag_by_hand "$id" $((x + $5)) $((y + $6)) "$dx" "$dy" || fail "$name: the window did not follow the pointer: $(geometry "$id")"
  wait_for 20 is_at "$id" "$((x + dx)) $((y + dy)) $w $h" ||
    fail "$name: the window is at $(geometry "$id"), expected $((x + dx)) $((y + dy)) $w $h"
  echo "$name: $x $y -> $(geometry "$id")"
}

# edge_point <edge> <x> <y> <width> <height>: "<x> <y>" of a press on the
# right edge (r), the left edge (l) or the lower right corner (br) of a window there.
edge_point() {
  case "$1" in
    r) echo $(($2 + $4 - 4)) $(($3 + $5 / 2)) ;;
    l) echo $(($2 + 4)) $(($3 + $5 / 2)) ;;
    br) echo $(($2 + $4 - 5)) $(($3 + $5 - 5)) ;;
  esac
}

# resize <name> <window> <edge> <dx> <dy>: a drag from the right edge (r) or the
# lower right corner (br); the window grows by the whole travel from the press.
resize() {
  local name=$1 id=$2 edge=$3 dx=$4 dy=$5 x y w h px py
  read -r x y w h < <(geometry "$id")
  read -r px py < <(edge_point "$edge" "$x" "$y" "$w" "$h")
  drag_by_hand "$id" "$px" "$py" "$dx" "$dy" || fail "$name: the window did not follow the pointer: $(geometry "$id")"
  wait_for 20 is_at "$id" "$x $y $((w + dx)) $((h + dy))" ||
    fail "$name: the window is $(geometry "$id"), expected $x $y $((w + dx)) $((h + dy))"
  echo "$name: $w x $h -> $(geometry "$id")"
}

# unselected <label>: the page answered, and nothing in it is selected: no
# text, and no range over a field (whose text the selected text leaves out).
unselected() {
  local state
  state="$(page_state "$1")" || return 1
  python3 -c 'import json, sys
s = json.loads(sys.argv[1])
sys.exit(s["selection"] != "" or s["selectionType"] == "Range")' "$state"
}

# The X primary selection holds the test's text until something else takes it.
printf 'velmora-drags' >"$runtime/primary"
desktop_spawn xclip -quiet -selection primary "$runtime/primary" >/dev/null 2>&1
primary_kept() { [ "$(xclip -o -selection primary 2>/dev/null)" = velmora-drags ]; }
wait_for 20 primary_kept || fail "the primary selection was not set"

# flick <name> <window> <label> <press x offset> <dx> <dy> <jumps> <release:
# held|at once>: a quick drag pressed on the header's text at that offset, its
# pointer in that many jumps; released once the window arrived or at once. The
# window lands the whole way from the press; the page selects nothing and the
# primary selection stays. (Flicks one after another press at other offsets:
# a press where the window brought the last release would be a double click.)
flick() {
  local name=$1 id=$2 label=$3 dx=$5 dy=$6 jumps=$7 release=$8 x y w h i px py path=()
  read -r x y w h < <(geometry "$id")
  px=$((x + $4)) py=$((y + 26))
  for ((i = 1; i <= jumps; i++)); do path+=(mousemove $((px + dx * i / jumps)) $((py + dy * i / jumps))); done
  local to="$((x + dx)) $((y + dy)) $w $h"
  if [ "$release" = "at once" ]; then
    xdotool mousemove "$px" "$py" mousedown 1 "${path[@]}" mouseup 1
  else
    xdotool mousemove "$px" "$py" mousedown 1 "${path[@]}"
    wait_for 20 is_at "$id" "$to" || fail "$name: while held the window is at $(geometry "$id"), expected $to"
    xdotool mouseup 1
  fi
  wait_for 20 is_at "$id" "$to" || fail "$name: the window is at $(geometry "$id"), expected $to"
  unselected "$label" || fail "$name: the drag selected in the page: $(page_state "$label")"
  primary_kept || fail "$name: the program took the primary selection: $(xclip -o -selection primary 2>&1)"
  echo "$name: $x $y -> $(geometry "$id")"
}

# stays <window> "<x> <y> <width> <height>" <x> <y>: the pointer, its button
# up, goes back and forth beside (x, y) for a second and a half; the window
# stays as it is (nothing goes on sizing it by the pointer).
stays() {
  local id=$1 at=$2 x=$3 y=$4 i
  for i in $(seq 15); do
    if ((i % 2)); then xdotool mousemove $((x + 60)) $((y + 40)); else xdotool mousemove $((x - 40)) $((y + 70)); fi
    sleep 0.1
    is_at "$id" "$at" || return 1
  done
}

# stored_place <title>: "<x> <y> <width> <height>" stored for the note.
stored_place() {
  sqlite3 "$data/notes.db" "SELECT win_x || ' ' || win_y || ' ' || win_w || ' ' || win_h FROM notes WHERE title = '$1'"
}
stored_as() { [ "$(stored_place "$1")" = "$2" ]; }

# resize_flick <name> <window> <note title> <edge> <dx> <dy> <release: held|at
# once|after a stall>: a press on the edge (r, l or br), the pointer in one
# jump, released once the window arrived, at once, or 300 ms after the
# program's drag took the pointer and stalled. The window takes the size of the whole
# travel, a note's least (220 x 40) at least, with the edges the press did not
# hold where they were, and does not follow the pointer moved on without the
# button; the note keeps that as its place.
resize_flick() {
  local name=$1 id=$2 title=$3 edge=$4 dx=$5 dy=$6 release=$7 x y w h px py to
  read -r x y w h < <(geometry "$id")
  read -r px py < <(edge_point "$edge" "$x" "$y" "$w" "$h")
  case "$edge" in
    r) to="$x $y $(max 220 $((w + dx))) $h" ;;
    l) to="$((x + w - $(max 220 $((w - dx))))) $y $(max 220 $((w - dx))) $h" ;;
    br) to="$x $y $(max 220 $((w + dx))) $(max 40 $((h + dy)))" ;;
  esac
  if [ "$release" = "at once" ]; then
    xdotool mousemove "$px" "$py" mousedown 1 mousemove $((px + dx)) $((py + dy)) mouseup 1
  elif [ "$release" = "after a stall" ]; then
    : >"$stall"
    xdotool mousemove "$px" "$py" mousedown 1 mousemove $((px + dx)) $((py + dy))
    wait_for 20 stalled || fail "$name: the program's drag did not take the pointer: $(geometry "$id")"
    sleep 0.3
    xdotool mouseup 1
    rm -f "$stall"
  else
    xdotool mousemove "$px" "$py" mousedown 1 mousemove $((px + dx)) $((py + dy))
    wait_for 20 is_at "$id" "$to" || fail "$name: while held the window is $(geometry "$id"), expected $to"
    xdotool mouseup 1
  fi
  ends_at "$name" "$id" "$title" "$to" $((px + dx)) $((py + dy))
  echo "$name: $x $y $w $h -> $(geometry "$id")"
}
max() { echo $(($1 > $2 ? $1 : $2)); }
stalled() { grep -q held "$stall" 2>/dev/null; }

# ends_at <name> <window> <note title> "<x> <y> <width> <height>" <x> <y>: the
# window is there, stays there while the pointer, its button up, moves on
# from (x, y), and the note keeps that as its place.
ends_at() {
  local name=$1 id=$2 title=$3 to=$4
  wait_for 20 is_at "$id" "$to" || fail "$name: the window is $(geometry "$id"), expected $to"
  stays "$id" "$to" "$5" "$6" || fail "$name: with the button up the window went on to $(geometry "$id") from $to"
  wait_for 20 stored_as "$title" "$to" || fail "$name: the note's stored place is $(stored_place "$title"), not $to"
}

# press_over_stall <name> <window> <note title> <dx> <left dx>: a resize by the
# right edge by dx (inwards), released 300 ms after the program's drag took the
# pointer and stalled, and before the program goes on, a press on the left
# edge, moved by the left dx (outwards) and held until the window arrived. The
# drag's grab takes that press too; the window takes both resizes.
press_over_stall() {
  local name=$1 id=$2 title=$3 dx=$4 ldx=$5 x y w h px py lx to
  read -r x y w h < <(geometry "$id")
  read -r px py < <(edge_point r "$x" "$y" "$w" "$h")
  read -r lx _ < <(edge_point l "$x" "$y" "$w" "$h")
  to="$((x + ldx)) $y $((w + dx - ldx)) $h"
  : >"$stall"
  xdotool mousemove "$px" "$py" mousedown 1 mousemove $((px + dx)) "$py"
  wait_for 20 stalled || fail "$name: the program's drag did not take the pointer: $(geometry "$id")"
  sleep 0.3
  xdotool mouseup 1 mousemove "$lx" "$py" mousedown 1 mousemove $((lx + ldx)) "$py"
  rm -f "$stall"
  wait_for 20 is_at "$id" "$to" || fail "$name: while held the window is $(geometry "$id"), expected $to"
  xdotool mouseup 1
  ends_at "$name" "$id" "$title" "$to" $((lx + ldx)) "$py"
  echo "$name: $x $y $w $h -> $(geometry "$id")"
}

# 1. The pinned note: three moves by the text of its header (its date), two resizes.
wait_for 60 app_shown 'reader-[0-9]+' || fail "the pinned note window did not show: $(app_windows | tr '\n' ';')"
read -r note note_label _ < <(app_window 'reader-[0-9]+')
wait_for 60 settled "$note_label" || fail "the note page did not settle"
wait_for 60 settled compose || fail "the compose page did not settle"
move "note, first move" "$note" -120 80 60 26
unselected "$note_label" || fail "a drag over the header's text selected: $(page_state "$note_label")"
move "note, second move" "$note" -120 80 60 26
move "note, third move" "$note" -120 80 60 26
unselected "$note_label" || fail "the drags over the header's text selected: $(page_state "$note_label")"
resize "note, right edge" "$note" r 60 0
resize "note, lower right corner" "$note" br 40 30
# Quick resizes, the pointer in one jump: by the right edge and the lower
# right corner, out and back; by the left edge, in past the least width and
# out again.
while IFS='|' read -r name edge dx dy release; do
  resize_flick "note, $name" "$note" Einkaufsliste "$edge" "$dx" "$dy" "$release"
done <<'FLICKS'
right edge, one jump held|r|150|0|held
right edge, one jump released at once|r|-150|0|at once
lower right corner, one jump held|br|150|100|held
lower right corner, one jump released at once|br|-150|-100|at once
left edge past the least width, released at once|l|300|0|at once
left edge, one jump held|l|-200|0|held
right edge, held 300 ms over a stall|r|150|0|after a stall
right edge back, held 300 ms over a stall|r|-150|0|after a stall
right edge, held 300 ms over a stall again|r|150|0|after a stall
right edge back after the stalls, one jump held|r|-150|0|held
FLICKS
press_over_stall "note, right edge released over a stall, left edge pressed before it ended" "$note" Einkaufsliste -150 -100

# 2. Compose, while it is the active window: three moves by its title, two resizes.
xdotool key ctrl+alt+n
wait_for 30 app_shown compose || fail "no compose window after Ctrl+Alt+N: $(app_windows | tr '\n' ';')"
read -r compose _ < <(app_window compose) || fail "compose went away after it showed"
wait_for 30 active_is "$compose" || fail "compose did not become the active window"
move "compose, first move" "$compose" 60 100 40 26
move "compose, second move" "$compose" 60 100 40 26
move "compose, third move" "$compose" 60 100 40 26
resize "compose, right edge" "$compose" r 60 0
resize "compose, lower right corner" "$compose" br 40 30

# 3. The note while another window is the active one.
active_is "$note" && fail "the note is the active window before its drag"
move "note, not active" "$note" -100 -60 60 26

# 4. Quick flicks by the header's text: the pinned note, then a note not pinned.
flick "note, one jump held" "$note" "$note_label" 40 150 100 1 held
flick "note, three jumps held" "$note" "$note_label" 80 -150 -100 3 held
flick "note, one jump released at once" "$note" "$note_label" 40 150 100 1 "at once"
flick "note, three jumps released at once" "$note" "$note_label" 80 -150 -100 3 "at once"
echo "$note_label open {\"kind\":\"note\",\"id\":$loose_id,\"pinned\":false}" >&3
# The shown note window that is not the pinned one.
loose_window() {
  app_windows 'reader-[0-9]+' | awk -v pinned="$note_label" '$2 != pinned { print $1, $2; found = 1; exit } END { exit !found }'
}
wait_for 30 loose_window >/dev/null || fail "the note not pinned did not show: $(visible)"
read -r loose loose_label < <(loose_window)
wait_for 30 settled "$loose_label" || fail "the page of the note not pinned did not settle"
flick "note not pinned, one jump held" "$loose" "$loose_label" 40 150 100 1 held
flick "note not pinned, one jump released at once" "$loose" "$loose_label" 80 -150 -100 1 "at once"

# 5. The settings window by its header's title, three times.
echo "$note_label open {\"kind\":\"settings\"}" >&3
wait_for 30 app_shown settings || fail "no settings window: $(app_windows | tr '\n' ';')"
wait_for 30 settled settings || fail "the settings page did not settle"
read -r settings _ < <(app_window settings)
move "settings, first move" "$settings" -100 40 40 27
move "settings, second move" "$settings" -100 40 40 27
move "settings, third move" "$settings" -100 40 40 27

screenshot window-drags
own_alive "$app" || fail "velmora exited"
rm -rf "$data" "$config" "$runtime"
echo "window drags: passed"
