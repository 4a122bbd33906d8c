#!/usr/bin/env bash
# Holding Ctrl+Alt+N down acts once: the X server repeats a held key about
# 25 times a second, and each repeat must not open compose again.
source "$(dirname "$0")/lib/desktop.sh"
program="$BUILD/tests/e2e/tool/velmora_e2e"
skip_without_gtk "shortcut repeat" "$program"
start_desktop
# The server's key repeat, which the test relies on.
xset q | grep -q 'auto repeat: *on' || xset r on
xset q | grep -q 'auto repeat: *on' || { echo "FAILED: no key repeat on the test display"; exit 1; }

t="$(mktemp -d)"
log="$ARTIFACTS/shortcut-repeat.log"
: >"$log"
fail() { fail_with_log shortcut-repeat "$@"; }
VELMORA_DATA_DIR="$t/data" XDG_CONFIG_HOME="$t/config" XDG_RUNTIME_DIR="$t/run" VELMORA_TEST_TRACE=1 \
  desktop_spawn "$program" 2>>"$log"

# The shortcut is taken once the start-up task has registered it; the grip
# shows once the first windows are ready.
wait_for 60 grip_shown || fail "the program did not start"

# Held for two seconds (the server's repeat starts after 660 ms).
xdotool keydown ctrl+alt+n
sleep 2
xdotool keyup ctrl+alt+n
wait_for 30 app_shown compose || fail "no compose window"
presses="$(grep -c 'velmora-trace: shortcut ' "$log" || true)"
[ "$presses" -eq 1 ] || fail "the held shortcut acted $presses times"

# A second press is a press of its own.
xdotool key ctrl+alt+n
acted_twice() { [ "$(grep -c 'velmora-trace: shortcut ' "$log")" -eq 2 ]; }
wait_for 30 acted_twice || fail "a second press did not act: $(grep -c 'velmora-trace: shortcut ' "$log")"
app_shown compose || fail "compose went away"
screenshot shortcut-repeat
rm -rf "$t"
echo "shortcut repeat: passed"
