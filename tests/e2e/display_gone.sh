#!/usr/bin/env bash
# The display goes (its X server ends, as at the end of a session) while saves
# the program has received are not yet written: it writes them, then ends with
# 1 (the status GDK ends it with when its display goes) and says so. Every
# save of the note windows is held (a slow or stalled data folder):
# 1. Three notes, each typed into, each save held. The system asks the
#    program to end (SIGTERM, as a logout does) and the X server ends during
#    the quit; the hold lifts a few seconds later: every held save is stored.
# 2. No quit: a note typed into, its save held, and the X server ends; the
#    hold lifts a few seconds later: the save is stored.
source "$(dirname "$0")/lib/desktop.sh"
program="$BUILD/tests/e2e/tool/velmora_e2e"
skip_without_gtk "display gone" "$program" "$BUILD/tests/e2e/tool/seed_notes"

# The held saves still running when a check fails would hold the program's
# exit path: lift the hold before the desktop is cleaned up.
hold=""
trap '[ -z "$hold" ] || rm -f "$hold"; _desktop_cleanup' EXIT
fail() { fail_with_log "${case_name:-display-gone}" "$@"; }
db() { sqlite3 -cmd '.timeout 5000' "$data/notes.db" "$1"; }

# labels[id]: the note windows' labels, by note id (each page's first call names it).
labels=()
find_labels() {
  local id
  for id in "${ids[@]}"; do
    labels[id]="$(note_label "$id")" || return 1
  done
}

# start_up <case> <note...>: a desktop of its own (its X server ends with the
# case), a fresh profile with the notes, the program with each note shown.
start_up() {
  case_name=$1
  shift
  start_desktop
  new_profile "$case_name"
  "$BUILD/tests/e2e/tool/seed_notes" "$data" "$@" >/dev/null
  ids=($(seq "$#"))
  hold="$runtime/hold"
  spawn_program --control VELMORA_TEST_TRACE=1 VELMORA_TEST_HOLD_SAVES="$hold"
  wait_for 90 notes_shown "$#" || fail "the notes did not show: $(visible)"
  wait_for 60 find_labels || fail "not every note's page came up"
  local id
  for id in "${ids[@]}"; do wait_for 60 settled "${labels[id]}" || fail "note $id's page did not settle"; done
}

# type_held <word>: <word><id> typed into each note, whose save of it is
# then held (received: traced as a call); held[id] is its body.
held=()
type_held() {
  local id pairs=()
  for id in "${ids[@]}"; do pairs+=("${labels[id]}" "$1$id"); done
  hold_whole_words "$hold" "${pairs[@]}" || fail "$typing_failed"
  for id in "${ids[@]}"; do held[id]="$(last_save_body "${labels[id]}")"; done
}

# end_display: the X server ends; the program must not end before its held
# saves are written, and lifts the hold a few seconds later.
end_display() {
  screenshot "$case_name-before"
  own_kill "$_desktop_display"
  wait "$_desktop_display" 2>/dev/null || true
  sleep 3
  if gone "$app"; then
    local code=0
    wait "$app" || code=$?
    fail "the program ended with $code, its held saves not yet written"
  fi
  rm "$hold"
}

# ended_with_1: the program ends by itself, with the status the loss of the
# display gives, and said why on its error stream.
ended_with_1() {
  wait_for 60 gone "$app" || fail "the program did not end once the display had gone"
  local code=0
  wait "$app" || code=$?
  [ "$code" -eq 1 ] || fail "the program ended with $code"
  grep -q "^velmora: lost the connection to the display :[0-9]*; ending once the saves received are written$" "$log" ||
    fail "the program did not say that the display had gone"
  ! grep -q "failed with no page to tell: main thread gone$" "$log" || fail "a call refused for the lost display got a line of its own"
}

# stored: every note is stored as its held save had it.
stored() {
  local id body
  for id in "${ids[@]}"; do
    body="$(db "SELECT body FROM notes WHERE id = $id")"
    [ "$body" = "${held[id]}" ] || fail "note $id was stored as \"$body\", not as its held save \"${held[id]}\""
  done
}

# 1. Saves held, the quit begun, then the display goes.
start_up display-gone-quit Eins Zwei Drei
type_held ende
own_kill -TERM "$app"
quitting() { grep -q '^velmora: SIGTERM: quitting$' "$log"; }
wait_for 30 quitting || fail "the program did not take up SIGTERM"
sleep 1
end_display
ended_with_1
stored
exec 3>&-
rm -rf "$data" "$config" "$runtime"

# 2. A save held, no quit, and the display goes.
start_up display-gone-idle Eins
type_held weg
end_display
ended_with_1
stored
exec 3>&-
rm -rf "$data" "$config" "$runtime"
echo "display gone: passed"
