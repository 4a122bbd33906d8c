#!/usr/bin/env bash
# A quit never cuts short a save the program has received. Every save of the
# note windows is held (a slow or stalled data folder) for longer than the
# bound a page may stay silent in a quit:
# 1. Three notes, each typed into: its first save is held, and more is typed
#    meanwhile. Then quit: a page whose save is under way is answering, so
#    every window waits for its held save, then saves what was typed after;
#    the program ends with 0 and every word is stored.
# 2. Typed into again, saves held, quit, then every page dies (its web process
#    is killed): the windows go and the loop ends while the saves are held,
#    and a second request to end comes from a pool thread after the loop has
#    ended (the test build's switch). It changes nothing: the exit path waits
#    for the held saves, which land, and the program ends with 0. Note 3 was
#    changed elsewhere meanwhile, so its save fails: with no page left to
#    show it, the failure is reported on the error stream. The system's
#    requests to end (SIGTERM, SIGHUP) that come meanwhile change nothing
#    either: they do not end the process before the saves have landed.
# 3. Typed into again, saves held, and the system asks the program to end
#    (SIGTERM, as a logout, a shutdown, `kill` or a service manager does): it
#    quits as from the tray. A second signal during the quit (SIGHUP, which a
#    logout sends too) changes nothing. Note 3 was changed elsewhere, so its
#    final save fails and cancels the quit: the program runs on with it. Once
#    the change is undone, a later signal quits again; the program ends with
#    0 and every word is stored.
source "$(dirname "$0")/lib/desktop.sh"
program="$BUILD/tests/e2e/tool/velmora_e2e"
skip_without_gtk "quit saves" "$program" "$BUILD/tests/e2e/tool/seed_notes"
start_desktop

new_profile quit-saves
"$BUILD/tests/e2e/tool/seed_notes" "$data" Eins Zwei Drei >/dev/null
hold="$runtime/hold"
fail() { fail_with_log quit-saves "$@"; }
db() { sqlite3 -cmd '.timeout 5000' "$data/notes.db" "$1"; }
body_of() { db "SELECT body FROM notes WHERE id = $1"; }

# The note windows' labels, by note id: each page's first call names it.
labels=()
find_labels() {
  local id
  for id in 1 2 3; do
    labels[id]="$(note_label "$id")" || return 1
  done
}
# saving <label> <count>: the page sent a save after the count it had.
saving() { [ "$(save_calls "$1" | wc -l)" -gt "$2" ]; }
# type_into <id> <word>: the word typed into the note's body.
type_into() { type_into_note "${labels[$1]}" "$2" || fail "$typing_failed"; }
# type_held <first> <then>: into each note <first><id>, whose save is held,
# then <then><id> while it is.
type_held() {
  local id before
  for id in 1 2 3; do
    before="$(save_calls "${labels[id]}" | wc -l)"
    type_into "$id" "$1$id"
    wait_for 30 saving "${labels[id]}" "$before" || fail "note $id sent no save"
    type_into "$id" "$2$id"
  done
}
# stored_with <first> <then>: every note is stored with both its words.
stored_with() {
  local id body
  for id in 1 2 3; do
    body="$(body_of "$id")"
    [[ "$body" == *"$1$id"* && "$body" == *"$2$id"* ]] || fail "note $id was stored as \"$body\""
  done
}
# start_up <log name> [VAR=value...]: the program on the folder, its three
# notes shown; its output goes to a log of its own.
start_up() {
  log="$ARTIFACTS/$1.log"
  shift
  : >"$log"
  rm -f "$runtime/control"
  spawn_program --control VELMORA_TEST_TRACE=1 VELMORA_TEST_HOLD_SAVES="$hold" "$@"
  wait_for 90 notes_shown 3 || fail "the three notes did not show: $(visible)"
  wait_for 60 find_labels || fail "not every note's page came up"
  local id
  for id in 1 2 3; do wait_for 60 settled "${labels[id]}" || fail "note $id's page did not settle"; done
}
# quit: op "shutdown" from a note's page, as its own code sends it.
quit() {
  echo "${labels[1]} shutdown {}" >&3
  _quit_begun() { grep -q "^velmora-trace: call ${labels[1]} dispatch {\"op\":\"shutdown\"" "$log"; }
  wait_for 30 _quit_begun || fail "the quit did not begin"
}
# ended_with_0: the program ends by itself, with exit code 0.
ended_with_0() {
  wait_for 120 gone "$app" || fail "the program did not end: $(visible)"
  local code=0
  wait "$app" || code=$?
  [ "$code" -eq 0 ] || fail "the program ended with $code"
}
taken_as_gone() { grep -q 'did not answer the quit .* it is taken as gone$' "$log"; }
# running <what>: the program has not ended; else says with what code <what> ended it.
running() {
  gone "$app" || return 0
  local code=0
  wait "$app" || code=$?
  fail "$1 ended the program at once, with $code"
}
# ask_to_end <name> <what it says>: sends the signal SIG<name>; the program
# tells it took it up, and runs on.
ask_to_end() {
  local line="^velmora: SIG$1$2\$"
  own_kill "-$1" "$app"
  _said() { grep -q "$line" "$log" || gone "$app"; }
  wait_for 30 _said || fail "the program said nothing of SIG$1"
  running "SIG$1"
}

# 1. Each note: the first word's save is held, the second word typed meanwhile.
start_up quit-saves
touch "$hold"
type_held erst dann
quit
# Well past the bound: the pages wait for their saves, and are waited for.
sleep 20
taken_as_gone && fail "a page whose save was under way was taken as gone"
notes_shown 3 || fail "a note window went while its save was held: $(visible)"
screenshot quit-saves-held
rm "$hold"
ended_with_0
taken_as_gone && fail "a page was taken as gone"
stored_with erst dann

# 2. Saves held, quit, the pages die; a second request to end after the loop.
exec 3>&-
start_up quit-saves-again VELMORA_TEST_QUIT_AGAIN=1
touch "$hold"
held=()
for id in 1 2 3; do
  before="$(save_calls "${labels[id]}" | wc -l)"
  type_into "$id" "noch$id"
  wait_for 30 saving "${labels[id]}" "$before" || fail "note $id sent no save"
  held[id]="$(last_save_body "${labels[id]}")"
  [[ "${held[id]}" == *"dann$id"* ]] || fail "note $id's held save is not of the note as stored: ${held[id]}"
done
stored3="$(body_of 3)"
db "UPDATE notes SET revision = revision + 100 WHERE id = 3"
quit
own_children "$app" WebKitWebProcess
killed=$FOUND_PIDS
[ -n "$killed" ] || fail "no web process of the program found"
own_kill -KILL $killed
asked_again() { grep -q '^velmora-trace: asked to end again after the loop$' "$log"; }
wait_for 60 asked_again || gone "$app" || fail "no second request to end came after the loop"
own_kill -TERM "$app"
own_kill -HUP "$app"
sleep 1
running "the signals after the loop"
rm "$hold"
ended_with_0
for id in 1 2; do
  body="$(body_of "$id")"
  [ "$body" = "${held[id]}" ] || fail "the held save of note $id (\"${held[id]}\") was cut short: \"$body\""
done
[ "$(body_of 3)" = "$stored3" ] || fail "note 3, changed elsewhere, was overwritten: \"$(body_of 3)\""
grep -q "^velmora: dispatch of window ${labels[3]} failed with no page to tell: " "$log" ||
  fail "the failed save of note 3 was not reported"
# 3. Saves held, then the system's request to end and a second one.
exec 3>&-
start_up quit-saves-signal
touch "$hold"
type_held term hup
db "UPDATE notes SET revision = revision + 100 WHERE id = 3"
ask_to_end TERM ": quitting"
ask_to_end HUP " while quitting: the windows are still saving"
sleep 2
running "the second signal"
notes_shown 3 || fail "a note window went while its save was held: $(visible)"
rm "$hold"
cancelled() { grep -q "^velmora-trace: call ${labels[3]} dispatch {\"op\":\"cancel-quit\"" "$log"; }
wait_for 60 cancelled || fail "note 3's failed save did not cancel the quit"
others_closed() { app_gone "${labels[1]}|${labels[2]}"; }
wait_for 60 others_closed || fail "notes 1 and 2 did not close: $(visible)"
sleep 1
running "the cancelled quit"
app_shown "${labels[3]}" || fail "note 3, whose save failed, went: $(visible)"
db "UPDATE notes SET revision = revision - 100 WHERE id = 3"
own_kill -TERM "$app"
ended_with_0
stored_with term hup
rm -rf "$data" "$config" "$runtime"
echo "quit saves: passed"
