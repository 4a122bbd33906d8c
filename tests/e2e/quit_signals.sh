#!/usr/bin/env bash
# The system's requests to end the program at the two edges of a quit:
# 1. A SIGTERM every few milliseconds from the one that quits the program to
#    its very end: none of them kills it, also in its last moments (the test
#    build lingers in an exit handler, so that some surely come there). It
#    ends with 0, and what was typed is stored.
# 2. A copy quits on SIGTERM while its note's save is held. A start on the
#    same data folder waits for it; a SIGTERM ends that start at once, with
#    0, while the copy still holds its save. Then the copy's pages die: its
#    loop ends, and its process waits for the save; a start now waits for an
#    answer that never comes, and a SIGTERM ends it at once too. Once let go,
#    the save lands and the copy ends with 0.
source "$(dirname "$0")/lib/desktop.sh"
program="$BUILD/tests/e2e/tool/velmora_e2e"
skip_without_gtk "quit signals" "$program" "$BUILD/tests/e2e/tool/seed_notes"
start_desktop

new_profile quit-signals
"$BUILD/tests/e2e/tool/seed_notes" "$data" Eins >/dev/null
fail() { fail_with_log quit-signals "$@"; }
body() { sqlite3 -cmd '.timeout 5000' "$data/notes.db" "SELECT body FROM notes WHERE id = 1"; }

# start_up <log name> [VAR=value...]: the program on the folder, its note
# shown and its page settled; the note's label in $note.
start_up() {
  log="$ARTIFACTS/$1.log"
  shift
  : >"$log"
  rm -f "$runtime/control"
  spawn_program --control VELMORA_TEST_TRACE=1 "$@"
  _labelled() { note="$(note_label 1)"; }
  wait_for 90 notes_shown 1 || fail "the note did not show: $(visible)"
  wait_for 60 _labelled || fail "the note's page did not come up"
  wait_for 60 settled "$note" || fail "the note's page did not settle"
}
# type_word <word>: typed into the note's body, where its page shows it.
type_word() { type_into_note "$note" "$1" || fail "$typing_failed"; }
# ended_with_0 <pid> <what> [seconds]: the process ends by itself (within
# the seconds, 120 unless said), with 0.
ended_with_0() {
  wait_for "${3:-120}" gone "$1" || fail_on "$1" "$2 did not end: $(visible)"
  local code=0
  wait "$1" || code=$?
  [ "$code" -eq 0 ] || fail_on "$1" "$2 ended with $code"
}
# fail_on <pid> <message...>: fails showing the state and the log of the
# process waited on: a later start's (in $later_log) or the copy's.
fail_on() {
  local pid=$1 copy=$app
  shift
  if [ "$pid" = "${later:-}" ]; then
    app=$pid log=$later_log fail "$* (the later start $pid; the quitting copy $copy $(running "$copy" && echo runs || echo "has ended"))"
  fi
  fail "$@"
}
# running <pid>: the process has not ended (kill cannot tell: one that ended
# and was not waited for yet still takes signals).
running() { own_alive "$1"; }

# 1. A stream of SIGTERMs through the whole quit.
own_signaller
start_up quit-signals-stream VELMORA_TEST_LINGER_AT_EXIT_MS=1000
type_word strom
sent=0
while running "$app"; do
  own_kill -TERM "$app" 2>/dev/null || true
  sent=$((sent + 1))
  sleep 0.003
done
ended_with_0 "$app" "the program under a stream of SIGTERMs"
grep -q '^velmora: SIGTERM: quitting$' "$log" || fail "the program did not quit on SIGTERM"
[[ "$(body)" == *strom* ]] || fail "the note was stored as \"$(body)\""
echo "$sent SIGTERMs sent"

# 2. Starts that wait for a quitting copy, its save held.
exec 3>&-
hold="$runtime/hold"
start_up quit-signals-wait VELMORA_TEST_HOLD_SAVES="$hold" VELMORA_TEST_QUIT_AGAIN=1
hold_whole_words "$hold" "$note" gehalten || fail "$typing_failed"
held="$(last_save_body "$note")"
own_kill -TERM "$app"
_quitting() { grep -q '^velmora: SIGTERM: quitting$' "$log"; }
wait_for 30 _quitting || fail "the copy did not quit on SIGTERM"
# later_start <log name>: a start on the same data folder; $later is its id,
# $later_log its log.
later_start() {
  later_log="$ARTIFACTS/$1.log"
  : >"$ARTIFACTS/$1.log"
  desktop_spawn env VELMORA_DATA_DIR="$data" XDG_CONFIG_HOME="$config" XDG_RUNTIME_DIR="$runtime" \
    VELMORA_TEST_TRACE=1 "$program" >>"$ARTIFACTS/$1.log" 2>&1
  later=$LAST_PID
}
# ended_on_sigterm <what>: SIGTERM ends the waiting start with 0 while the
# quitting copy still holds its save.
ended_on_sigterm() {
  local sent_at=$EPOCHREALTIME
  own_kill -TERM "$later"
  ended_with_0 "$later" "$1, sent SIGTERM," 10
  running "$app" || fail "the quitting copy ended while its save was held"
  echo "$1: ended $(bc <<<"$EPOCHREALTIME - $sent_at") s after SIGTERM"
}
later_start quit-signals-later
_told() { grep -q '^velmora-trace: a second start waits for the quit$' "$log"; }
wait_for 60 _told || fail "the later start did not reach the quitting copy"
ended_on_sigterm "a start waiting for the quitting copy"
screenshot quit-signals-start-ended

own_children "$app" WebKitWebProcess
killed=$FOUND_PIDS
[ -n "$killed" ] || fail "no web process of the program found"
own_kill -KILL $killed
_loop_ended() { grep -q '^velmora-trace: asked to end again after the loop$' "$log"; }
wait_for 60 _loop_ended || fail "the quitting copy's loop did not end"
later_start quit-signals-unanswered
# Connected to the copy, it waits for the answer.
_connected() { find "/proc/$later/fd" -lname 'socket:*' 2>/dev/null | grep -q .; }
wait_for 60 _connected || fail "the later start did not connect to the quitting copy"
ended_on_sigterm "a start waiting for the answer of a copy whose loop has ended"

rm "$hold"
ended_with_0 "$app" "the quitting copy"
[ "$(body)" = "$held" ] || fail "the held save (\"$held\") did not land: \"$(body)\""

exec 3>&-
rm -rf "$data" "$config" "$runtime"
echo "quit signals: passed"
