#!/usr/bin/env bash
# A picture on the X clipboard (image/png only, as a screenshot tool leaves it)
# pasted with Ctrl+V into a note window and into compose: each time the image
# is stored with its note and its thumbnail is drawn in the window. Then
# pasted while the note's save is held back, and the same data folder started
# under other names (a trailing slash, a link, another runtime folder): each
# start shows the running copy's panel and ends, the staged picture and its
# files stay, and the held save keeps it with the note. Then
# pasted, quit while the note's save is held back, and started again at once:
# the new start waits for the quitting copy to end instead of running its
# start-up clean-ups beside it, so the pasted image stays with its note and
# only the new copy runs, showing the note.
source "$(dirname "$0")/lib/desktop.sh"
program="$BUILD/tests/e2e/tool/velmora_e2e"
skip_without_gtk "paste image" "$program"
start_desktop

data="$(mktemp -d)"
config="$(mktemp -d)"
runtime="$(mktemp -d)"
log="$ARTIFACTS/paste-image.log"
picture="$runtime/picture.png"
# A plain red picture: its thumbnail is easy to find among the glass's blues.
convert -size 320x200 xc:'#ff0000' "$picture"
"$BUILD/tests/e2e/tool/seed_notes" "$data" "Einkaufsliste" >/dev/null
# Saves wait while the file $hold exists; the pages' ops come through $control.
hold="$runtime/hold"
control="$runtime/control"
mkfifo "$control"
start() {
  VELMORA_TEST_TRACE=1 VELMORA_DATA_DIR="$data" XDG_CONFIG_HOME="$config" XDG_RUNTIME_DIR="$runtime" \
    VELMORA_TEST_HOLD_SAVES="$hold" "$@"
}
VELMORA_TEST_CONTROL="$control" start desktop_spawn "$program" >"$log" 2>&1
app=$LAST_PID

fail() { fail_with_log paste-image "$@"; }
db() { sqlite3 -cmd '.timeout 5000' "$data/notes.db" "$1"; }

# Serves the picture as the clipboard's only content until the test ends.
desktop_spawn xclip -quiet -selection clipboard -t image/png -i "$picture" >/dev/null 2>&1
has_image() { xclip -o -selection clipboard -t TARGETS 2>/dev/null | grep -qx image/png; }
wait_for 30 has_image || fail "the picture did not reach the clipboard"

activate() {
  wait_for 10 active_is "$1" || xdotool windowactivate --sync "$1" 2>/dev/null || true
  wait_for 30 active_is "$1" || fail "$2 did not take the keyboard"
}
# Pure red pixels in a window's picture (the thumbnail of the pasted image).
red_pixels() {
  capture_window "$1" "$ARTIFACTS/$2.png" &&
    convert "$ARTIFACTS/$2.png" -fill black +opaque '#ff0000' -fill white -opaque '#ff0000' \
      -format '%[fx:round(mean*w*h)]' info: 2>/dev/null
}
shows_picture() { [ "$(red_pixels "$1" "$2" || echo 0)" -gt 400 ]; }

# 1. The pinned note window: a click into its text, then Ctrl+V.
wait_for 60 app_shown 'reader-[0-9]+' || fail "the pinned note window did not show: $(visible)"
read -r note _ nx ny nw nh < <(app_window 'reader-[0-9]+')
wait_for 60 settled "$(app_window 'reader-[0-9]+' | awk '{ print $2 }')" || fail "the note page did not settle"
shows_picture "$note" paste-note-before && fail "the note shows red before the paste"
xdotool mousemove $((nx + nw / 2)) $((ny + nh / 2)) click 1
activate "$note" "the note window"
xdotool key ctrl+v
stored_with_note() { [ "$(db 'SELECT count(*) FROM attachments WHERE note_id = 1')" = 1 ]; }
wait_for 30 stored_with_note || fail "no attachment stored with the note after Ctrl+V: $(db 'SELECT * FROM attachments')"
wait_for 30 shows_picture "$note" paste-note || fail "the note window shows no thumbnail of the pasted picture"
echo "screenshot: $ARTIFACTS/paste-note.png"
screenshot paste-note-desktop

# 2. Compose by the shortcut, Ctrl+V, then Escape keeps it as a draft with the image.
xdotool key ctrl+alt+n
wait_for 30 app_shown compose || fail "no compose window after Ctrl+Alt+N: $(visible)"
read -r compose _ < <(app_window compose)
activate "$compose" "compose"
xdotool key ctrl+v
wait_for 30 shows_picture "$compose" paste-compose || fail "compose shows no thumbnail of the pasted picture"
echo "screenshot: $ARTIFACTS/paste-compose.png"
screenshot paste-compose-desktop
xdotool key Escape
wait_for 30 app_gone compose || fail "compose stayed after Escape"
draft_with_image() {
  [ "$(db 'SELECT count(*) FROM attachments a JOIN notes n ON n.id = a.note_id WHERE n.id <> 1 AND n.draft = 1')" = 1 ]
}
wait_for 30 draft_with_image || fail "compose's draft was not stored with the image: $(db 'SELECT id, note_id FROM attachments')"

own_alive "$app" || fail "velmora exited"
label="$(app_window 'reader-[0-9]+' | awk '{ print $2 }')"

# paste_held: pasted into the note, whose saves are held; sets $picture_id.
staged() { [ "$(db 'SELECT count(*) FROM attachments WHERE note_id IS NULL')" = "$1" ]; }
paste_held() {
  touch "$hold"
  xdotool mousemove $((nx + 40)) $((ny + 101)) click 1
  activate "$note" "the note window"
  xdotool key ctrl+v
  wait_for 30 staged 1 || fail "the picture was not staged: $(db 'SELECT id, note_id FROM attachments')"
  picture_id="$(db 'SELECT id FROM attachments WHERE note_id IS NULL')"
}
# Every attachment's two files are in the images folder.
files_kept() {
  local f
  for f in $(db 'SELECT file FROM attachments UNION ALL SELECT thumb FROM attachments'); do
    [ -f "$data/images/$f" ] || fail "the image file $f is gone"
  done
}

# 3. A picture staged, its save held; the same folder started under another
#    name each time: the start hands over to the running copy, whose panel
#    shows, and ends without touching the folder.
paste_held
picture_kept() { [ "$(db "SELECT count(*) FROM attachments WHERE id = '$picture_id'")" = 1 ]; }
ln -s "$data" "$runtime/link"
mkdir -m 700 "$runtime/other"
for at in "$data/ $runtime" "$runtime/link $runtime" "$data $runtime/other"; do
  read -r name run <<<"$at"
  echo "$label panel {\"show\":false}" >"$control"
  wait_for 30 app_gone panel || fail "the panel did not hide: $(visible)"
  desktop_spawn env VELMORA_DATA_DIR="$name" XDG_CONFIG_HOME="$config" XDG_RUNTIME_DIR="$run" \
    "$program" >"$ARTIFACTS/paste-image-other.log" 2>&1
  other=$LAST_PID
  # It ends, or (the fault) runs beside the copy and drops the staged picture.
  ended_or_dropped() { gone "$other" || ! picture_kept; }
  wait_for 60 ended_or_dropped || fail "the start on $name (runtime $run) did not end: $(visible)"
  picture_kept || fail "the start on $name (runtime $run) dropped the staged picture"
  files_kept
  set +e
  wait "$other"
  code=$?
  set -e
  [ "$code" -eq 0 ] || fail "the start on $name (runtime $run) ended with $code: $(cat "$ARTIFACTS/paste-image-other.log")"
  wait_for 30 app_shown panel || fail "the start on $name (runtime $run) did not show the running copy's panel"
done
screenshot paste-other-name-desktop
echo "$label panel {\"show\":false}" >"$control"
wait_for 30 app_gone panel || fail "the panel did not hide: $(visible)"
rm "$hold"
picture_saved() { [ "$(db "SELECT count(*) FROM attachments WHERE id = '$picture_id' AND note_id = 1")" = 1 ]; }
wait_for 60 picture_saved || fail "the held save did not keep the picture with the note: $(db 'SELECT id, note_id FROM attachments')"
files_kept
own_alive "$app" || fail "velmora exited"

# 4. Pasted into the note, whose saves are held, then quit: the editor's last
#    save waits. A second start meanwhile must wait for the quitting copy.
paste_held
echo "$label shutdown {}" >"$control"
# The quit's own answer: the next one to that window after the call.
quit_begun() {
  awk -v call="velmora-trace: call $label dispatch {\"op\":\"shutdown\"" -v reply="velmora-trace: reply $label dispatch " \
    'index($0, call) == 1 { called = 1; next } called && index($0, reply) == 1 { found = 1 } END { exit !found }' "$log"
}
wait_for 30 quit_begun || fail "the quit did not begin"
second_log="$ARTIFACTS/paste-image-second.log"
start desktop_spawn "$program" >"$second_log" 2>&1
second=$LAST_PID
# The new start reached the quitting copy and waits, or (the fault) it runs
# and its clean-ups dropped the staged picture.
waits_or_ran() { grep -q '^velmora-trace: a second start waits for the quit$' "$log" || staged 0; }
wait_for 60 waits_or_ran || fail "the second start neither waited nor ran: $(tail -5 "$second_log")"
rm "$hold"
wait_for 60 gone "$app" || fail "the quitting copy did not end (its save failed?): $(grep -c 'dispatch error' "$log") failed calls"
set +e
wait "$app"
code=$?
set -e
[ "$code" -eq 0 ] || fail "the quitting copy ended with $code"
own_alive "$second" || fail "the second start did not run: $(cat "$second_log")"
{ picture_saved && staged 0; } || fail "the picture is not stored with the note: $(db 'SELECT id, note_id FROM attachments')"
files_kept
wait_for 60 app_shown 'reader-[0-9]+' || fail "the new copy did not show the note: $(visible)"
read -r note _ < <(app_window 'reader-[0-9]+')
wait_for 30 shows_picture "$note" paste-restart || fail "the note in the new copy shows no picture"
screenshot paste-restart-desktop
own_alive "$second" || fail "the new copy ended"
rm -rf "$data" "$config" "$runtime"
echo "paste image: passed"
