#!/usr/bin/env bash
# A quit ends even when a page cannot take part in it, so that the next start
# on the same data folder runs and shows its notes instead of waiting for the
# quitting copy and giving up:
# - a pinned note whose page never loaded (the load watch gave up on it):
#   there is nothing in it to save, and the quit does not wait for it;
# - a note whose page stopped answering (its web process is stopped): the
#   quit takes it as gone once it stayed silent for the bound.
source "$(dirname "$0")/lib/desktop.sh"
program="$BUILD/tests/e2e/tool/velmora_e2e"
skip_without_gtk "quit ends" "$program"
start_desktop

new_profile quit-ends
"$BUILD/tests/e2e/tool/seed_notes" "$data" Eins Zwei >/dev/null
fail() { fail_with_log quit-ends "$@"; }
stopped=""
resume_stopped() { [ -z "$stopped" ] || own_kill -CONT $stopped 2>/dev/null || true; }
trap 'resume_stopped; _desktop_cleanup' EXIT

# A note's window: the size a pinned note opens with.
note_shown() { app_windows 'reader-[0-9]+' | awk '$5 == 320 && $6 == 235 { n++ } END { exit !(n >= '"$1"') }'; }
# ended_cleanly <pid>: the program ends by itself, with exit code 0.
ended_cleanly() {
  wait_for 90 gone "$1" || fail "the quit did not end the program: $(visible)"
  local code=0
  wait "$1" || code=$?
  [ "$code" -eq 0 ] || fail "the quit ended the program with $code"
}
# start_again: a start on the same data folder runs and shows both pinned
# notes (the quits kept their pins).
start_again() {
  spawn_program "$@"
  wait_for 90 note_shown 2 || fail "the next start did not show the two notes: $(visible)"
  own_alive "$app" || fail "the next start ended"
}

# 1. The second note's page fails every load: the watch gives up on it, the
#    first note comes up; then quit.
spawn_program --control VELMORA_TEST_FAIL_FIRST_LOADS=reader-1:20 VELMORA_TEST_PAGE_LOAD_BOUND_MS=3000
given_up() { grep -q '^velmora: the page of window reader-1 did not load (.*); giving up$' "$log"; }
wait_for 90 given_up || fail "the watch did not give the page up"
wait_for 90 note_shown 1 || fail "the first note did not come up: $(visible)"
note_shown 2 && fail "the note whose page never loaded is shown"
screenshot quit-ends-given-up
echo "panel shutdown {}" >&3
exec 3>&-
ended_cleanly "$app"
start_again

# 2. Every page stops answering (their web process is stopped), then quit
#    from the tray: after the bound the program ends by itself.
desktop_spawn "$BUILD/tests/e2e/tool/xembed_tray" >"$runtime/xembed"
read -r ix iy _ < <(tray_icon "$runtime/xembed") || fail "the icon did not dock into the XEmbed tray"
own_children "$app" WebKitWebProcess
stopped=$FOUND_PIDS
[ -n "$stopped" ] || fail "no web process of the program found"
own_kill -STOP $stopped
xdotool mousemove "$ix" "$iy" click 3
wait_for 30 tray_menu_open || fail "a right click on the tray icon did not open the menu"
screenshot quit-ends-menu
# The last item is "Quit".
xdotool key Up Return
ended_cleanly "$app"
grep -q '^velmora: the page of window reader-[0-9]* did not answer the quit for 10 s; it is taken as gone$' "$log" ||
  fail "the error stream did not say which page was taken as gone"
resume_stopped
stopped=""
start_again
screenshot quit-ends-started
rm -rf "$data" "$config" "$runtime"
echo "quit ends: passed"
