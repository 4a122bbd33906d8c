#!/usr/bin/env bash
# The real program on a desktop: its window appears, the page loads from the
# page scheme and a dispatch call from the page gets its answer.
source "$(dirname "$0")/lib/desktop.sh"
start_desktop

data="$(mktemp -d)"
log="$ARTIFACTS/desktop-smoke.log"
VELMORA_TEST_TRACE=1 VELMORA_DATA_DIR="$data" XDG_CONFIG_HOME="$data/config" \
  desktop_spawn "$BUILD/tests/e2e/tool/velmora_e2e" 2>"$log"
app=$LAST_PID

fail() {
  echo "FAILED: $*"
  cat "$log"
  screenshot desktop-smoke-failed || true
  exit 1
}

wait_for 30 xdotool search --onlyvisible --name '^velmora$' >/dev/null || fail "no velmora window"
wait_for 30 grep -q 'velmora-trace: loaded panel velmora://localhost/index.html' "$log" || fail "page not loaded"
wait_for 30 grep -Eq 'velmora-trace: reply panel dispatch (ok|error) ' "$log" || fail "no dispatch answer"
kill -0 "$app" || fail "velmora exited"
[ -d "$data/webview" ] || fail "no web view data folder in the data folder"
sleep 0.5
screenshot desktop-smoke
grep 'velmora-trace: reply panel dispatch' "$log"
rm -rf "$data"
echo "desktop smoke: passed"
