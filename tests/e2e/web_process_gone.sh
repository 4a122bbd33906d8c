#!/usr/bin/env bash
# All pages share one web process. When it ends outside a quit (a crash, the
# kernel's out-of-memory killer, a signal), the pages come back:
# 1. With the panel and two pinned notes shown, a word typed into a note and
#    stored, the web process is killed: within 30 s both notes show their
#    stored text at their places, the panel called up (a second start) shows
#    its cards, and a word typed into a note afterwards is stored.
# 2. Killed again and again, each time once the notes are back: the note
#    windows close with their pins kept, and the program runs on and answers
#    a call-up: a second start shows the panel with its cards.
source "$(dirname "$0")/lib/desktop.sh"
program="$BUILD/tests/e2e/tool/velmora_e2e"
skip_without_gtk "web process gone" "$program" "$BUILD/tests/e2e/tool/seed_notes"
start_desktop

new_profile web-process-gone
"$BUILD/tests/e2e/tool/seed_notes" "$data" Eins Zwei >/dev/null
fail() { fail_with_log web-process-gone "$@"; }
db() { sqlite3 -cmd '.timeout 5000' "$data/notes.db" "$1"; }
body_of() { db "SELECT body FROM notes WHERE id = $1"; }
stored() { [[ "$(body_of "$1")" == *"$2"* ]]; }

labels=()
find_labels() {
  local id
  for id in 1 2; do
    labels[id]="$(note_label "$id")" || return 1
  done
}
# place <id>: "<x> <y> <width> <height>" of the note's shown window.
place() { app_window "${labels[$1]}" | cut -d' ' -f3-; }
# shows_stored <id>: the note's page shows its stored body.
shows_stored() {
  page_state "${labels[$1]}" |
    python3 -c 'import json, sys; sys.exit(json.load(sys.stdin)["fields"][1] != sys.argv[1])' "$(body_of "$1")"
}
# back <id>: the note's page came up again since the web process last ended
# (its probe after $mark), shows its stored text, and its window is where it was.
back() {
  tail -n +"$mark" "$log" | grep -q "velmora-probe ${labels[$1]} " && shows_stored "$1" && [ "$(place "$1")" = "${places[$1]}" ]
}
both_back() { back 1 && back 2; }
# panel_cards: the shown panel's page shows the two notes' cards.
panel_cards() { app_shown panel && page_state panel | grep -q '"cards":2,'; }

# end_web_process: kills the program's web process (one that was not killed
# before) and marks the log where its end begins.
killed=
web_process() {
  own_children "$app" WebKitWebProcess
  web="$(tr ' ' '\n' <<<"$FOUND_PIDS" | grep -vxF "${killed:-none}" | head -1)" && [ -n "$web" ]
}
end_web_process() {
  wait_for 30 web_process || fail "no web process of the program found"
  mark=$(($(wc -l <"$log") + 1))
  killed=$web
  own_kill -KILL "$web"
}
# loop_answers: the program's main loop answers the control channel.
loop_answers() {
  local seen
  seen="$(grep -c '^velmora-memory ' "$log" || true)"
  echo memory >&3
  _answered() { [ "$(grep -c '^velmora-memory ' "$log" || true)" -gt "$seen" ]; }
  wait_for 20 _answered
}
# call_up: a second start, which shows the running copy's panel and ends.
call_up() {
  local code=0
  env VELMORA_DATA_DIR="$data" XDG_CONFIG_HOME="$config" XDG_RUNTIME_DIR="$runtime" \
    timeout 60 "$program" >>"$log" 2>&1 || code=$?
  [ "$code" -eq 0 ] || fail "the second start ended with $code"
}

spawn_program --control VELMORA_TEST_TRACE=1 VELMORA_TEST_SHOW_PANEL=1
wait_for 90 notes_shown 2 || fail "the two notes did not show: $(visible)"
wait_for 60 find_labels || fail "not every note's page came up"
for id in 1 2; do wait_for 60 settled "${labels[id]}" || fail "note $id's page did not settle"; done
wait_for 60 panel_cards || fail "the panel did not show its cards: $(visible)"
places=()
windows=()
for id in 1 2; do
  places[id]="$(place "$id")"
  windows[id]="$(app_window "${labels[id]}" | cut -d' ' -f1)"
done
type_into_note "${labels[1]}" vorher || fail "$typing_failed"
wait_for 30 stored 1 vorher || fail "note 1 was not stored with what was typed: $(body_of 1)"

# 1. The web process ends: the pages come back.
end_web_process
wait_for 30 both_back || fail "the notes did not come back with their stored text at their places: $(visible)"
screenshot web-process-gone-back
call_up
wait_for 30 panel_cards || fail "the panel called up did not show its cards: $(visible)"
type_into_note "${labels[1]}" nachher || fail "$typing_failed"
wait_for 30 stored 1 nachher || fail "what was typed after the end was not stored: $(body_of 1)"

# 2. Again and again, each time as soon as the notes are back: the note
#    windows close, their pins kept.
notes_gone() { app_gone "${labels[1]}|${labels[2]}"; }
gone_or_back() { notes_gone || both_back; }
for round in 2 3 4 5; do
  end_web_process
  wait_for 60 gone_or_back || fail "the web process ended $round times: the notes neither came back nor went: $(visible)"
  notes_gone && break
done
notes_gone || fail "the note windows stayed through web processes that kept ending: $(visible)"
# The window manager hands the focus on from the note that had it, to none
# (xfwm4): the program takes that for a click on the desktop, which closes
# the panel, once it has lasted 250 ms. A call-up before that would be taken
# back by it: it waits until the program's loop has run well past it.
focus_moved_on() { ! active_is "${windows[1]}" && ! active_is "${windows[2]}"; }
wait_for 10 focus_moved_on || fail "the focus stayed with a closed note: $(active)"
sleep 1
loop_answers || fail "the program's main loop does not answer"
[ "$(db 'SELECT group_concat(pinned) FROM notes WHERE id IN (1, 2)')" = "1,1" ] || fail "a note lost its pin"
stored 1 nachher || fail "note 1 lost what was stored: $(body_of 1)"
own_alive "$app" || fail "the program ended"
# On a machine too slow for that wait, the late click may still take back
# the panel: a start shows it again (it never hides it).
called_up() { call_up && wait_for 10 panel_cards; }
called_up || called_up || called_up || fail "the panel called up after the ends did not show its cards: $(visible)"
screenshot web-process-gone-after
own_kill "$app"
wait "$app" 2>/dev/null || true
rm -rf "$data" "$config" "$runtime"
echo "web process gone: passed"
