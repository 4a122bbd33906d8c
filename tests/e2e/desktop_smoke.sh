#!/usr/bin/env bash
# The real program on a desktop: the window manager creates the panel window
# (not shown until asked for, so not yet an X window), its page loads from the
# page scheme, and the page's dispatch calls (context, then ready) get their
# answers.
source "$(dirname "$0")/lib/desktop.sh"
start_desktop

data="$(mktemp -d)"
log="$ARTIFACTS/desktop-smoke.log"
VELMORA_TEST_TRACE=1 VELMORA_DATA_DIR="$data" XDG_CONFIG_HOME="$data/config" \
  desktop_spawn "$BUILD/tests/e2e/tool/velmora_e2e" 2>"$log"
app=$LAST_PID

fail() { fail_with_log desktop-smoke "$@"; }

wait_for 30 grep -q 'velmora-trace: loaded panel velmora://localhost/index.html' "$log" || fail "page not loaded"
wait_for 30 grep -Eq 'velmora-trace: reply panel dispatch (ok|error) ' "$log" || fail "no dispatch answer"
wait_for 30 grep -q 'velmora-trace: reply panel dispatch ok null' "$log" || fail "no answer to ready"
own_alive "$app" || fail "velmora exited"
[ -d "$data/webview" ] || fail "no web view data folder in the data folder"
sleep 0.5
screenshot desktop-smoke
grep 'velmora-trace: reply panel dispatch' "$log"
rm -rf "$data"
echo "desktop smoke: passed"
