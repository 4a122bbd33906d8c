#!/usr/bin/env bash
# A page whose loads go wrong still comes up on the desktop instead of the
# program waiting for it forever, and the error stream says what happened:
# - its first load is lost (it never starts, so it never finishes): the shell
#   loads it again once the load made no progress for a while;
# - its scheme answers its first two requests with an error (WebKit would put
#   its own error page in its place, which must never count as the page): the
#   shell reports each failure and loads it again;
# - a pinned note's page fails every load: the shell gives it up and its window
#   goes, and the note opens again in a new window when asked.
source "$(dirname "$0")/lib/desktop.sh"
program="$BUILD/tests/e2e/tool/velmora_e2e"
skip_without_gtk "page load watch" "$program"
start_desktop

panel_up() { app_shown panel; }
loading_gone() {
  local ws
  ws="$(find_windows --onlyvisible --classname '^velmora\.loading$')" && [ -z "$ws" ]
}

# run_case <name> <environment...>: starts the program with the panel shown and
# these test switches, and waits until its panel is up and the loading window gone.
run_case() {
  name=$1
  shift
  data="$(mktemp -d)"
  log="$ARTIFACTS/$name.log"
  "$BUILD/tests/e2e/tool/seed_notes" "$data/notes" Eins >/dev/null
  desktop_spawn env "$@" VELMORA_TEST_PAGE_LOAD_BOUND_MS=3000 VELMORA_TEST_SHOW_PANEL=1 VELMORA_TEST_TRACE=1 \
    VELMORA_DATA_DIR="$data/notes" XDG_CONFIG_HOME="$data/config" "$program" 2>"$log"
  app=$LAST_PID
  wait_for 90 panel_up || fail "the panel never came up"
  wait_for 60 loading_gone || fail "the loading window stayed"
  panel_up || fail "the panel went away"
  screenshot "$name"
  read -r _ _ _ _ width height < <(app_window panel)
  [ "$width" -gt 100 ] && [ "$height" -gt 300 ] || fail "panel window of ${width}x${height}"
  own_alive "$app" || fail "velmora exited"
}

# end_case: ends the program and waits until its windows are gone.
end_case() {
  own_kill "$app"
  wait "$app" 2>/dev/null || true
  wait_for 30 app_gone '.*' || fail "windows stayed after the end"
  rm -rf "$data"
}

fail() { fail_with_log "$name" "$@"; }

run_case page-load-lost VELMORA_TEST_LOSE_FIRST_LOAD=panel
grep -q '^velmora: the page of window panel has not loaded: no progress for 3 s (not started); loading it again$' "$log" ||
  fail "no report of the lost load"
# The other pages loaded the first time.
! grep -q 'velmora: the page of window \(compose\|reader-0\) has not loaded' "$log" || fail "another page was loaded again"
end_case

run_case page-load-failed VELMORA_TEST_FAIL_FIRST_LOADS=panel:2
failed='^velmora: the page of window panel failed to load (velmora://localhost/index.html: refused for the test); loading it again$'
[ "$(grep -c "$failed" "$log")" = 2 ] || fail "the two failed loads were not reported each"
end_case

# 3. The second pinned note's page never loads.
new_profile page-load-given-up
name=page-load-given-up
"$BUILD/tests/e2e/tool/seed_notes" "$data" Eins Zwei >/dev/null
spawn_program --control VELMORA_TEST_FAIL_FIRST_LOADS=reader-1:20 VELMORA_TEST_PAGE_LOAD_BOUND_MS=3000 \
  VELMORA_TEST_TRACE=1
wait_for 90 notes_shown 1 || fail "the first note did not come up: $(visible)"
# The loading window waits for both notes: it goes once the second one's
# window has gone with its page.
wait_for 90 loading_gone || fail "the loading window stayed"
read -r _ shown _ < <(app_window 'reader-[0-9]+')
wait_for 60 settled "$shown" || fail "the first note's page did not settle"
other=1
page_state "$shown" | grep -q '"Eins"' && other=2
echo "$shown open {\"kind\":\"note\",\"id\":$other,\"pinned\":true}" >&3
wait_for 60 notes_shown 2 || fail "the note whose page was given up did not open again: $(visible)"
screenshot page-load-given-up
own_kill "$app"
wait "$app" 2>/dev/null || true
rm -rf "$data" "$config" "$runtime"

echo "page load watch: passed"
