#!/usr/bin/env bash
# A page whose first load is lost (it never starts, so it never finishes):
# the shell says so on the error stream and loads it again, and the panel
# still comes up on the desktop instead of the program waiting for it forever.
source "$(dirname "$0")/lib/desktop.sh"
program="$BUILD/tests/e2e/tool/velmora_e2e"
skip_without_gtk "page load watch" "$program"
start_desktop

data="$(mktemp -d)"
log="$ARTIFACTS/page-load-watch.log"
"$BUILD/tests/e2e/tool/seed_notes" "$data/notes" Eins >/dev/null
VELMORA_TEST_LOSE_FIRST_LOAD=panel VELMORA_TEST_PAGE_LOAD_BOUND_MS=3000 VELMORA_TEST_SHOW_PANEL=1 \
  VELMORA_TEST_TRACE=1 VELMORA_DATA_DIR="$data/notes" XDG_CONFIG_HOME="$data/config" \
  desktop_spawn "$program" 2>"$log"
app=$LAST_PID

fail() { fail_with_log page-load-watch "$@"; }

panel_up() { app_shown panel; }
loading_gone() { [ -z "$(xdotool search --onlyvisible --classname '^velmora\.loading$' 2>/dev/null)" ]; }
wait_for 90 panel_up || fail "the panel never came up"
wait_for 60 loading_gone || fail "the loading window stayed"
panel_up || fail "the panel went away"
screenshot page-load-watch
grep -q '^velmora: the page of window panel has not loaded: no progress for 3 s (not started); loading it again$' "$log" ||
  fail "no report of the lost load"
read -r _ _ _ _ width height < <(app_window panel)
[ "$width" -gt 100 ] && [ "$height" -gt 300 ] || fail "panel window of ${width}x${height}"
# The other pages loaded the first time.
! grep -q 'velmora: the page of window \(compose\|reader-0\) has not loaded' "$log" || fail "another page was loaded again"
kill -0 "$app" || fail "velmora exited"
rm -rf "$data"
echo "page load watch: passed"
