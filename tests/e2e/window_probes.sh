#!/usr/bin/env bash
# The desktop tests' window probes on a display where other windows come and
# go without a pause (xdotool gives up a whole search when one goes while it
# looks): a window that stays shown is found in every look, never taken for
# gone, where a plain search misses it now and then; and a probe of a display
# that has gone fails instead of reading as no window.
source "$(dirname "$0")/lib/desktop.sh"
xclient="$BUILD/tests/e2e/tool/xclient"
skip_without_gtk "window probes" "$xclient"
fail() {
  echo "FAILED: $*"
  screenshot window-probes-failed || true
  exit 1
}
start_desktop

desktop_spawn "$xclient" window 100 100 200 150 336699 >/dev/null
xclient_shown() { [ -n "$(find_windows --onlyvisible --classname '^xclient$')" ]; }
wait_for 20 xclient_shown || fail "the other program's window did not show"

churn="$(mktemp)"
_desktop_files+=("$churn")
desktop_spawn "$xclient" churn 120 >"$churn"
churning() { grep -q churning "$churn"; }
wait_for 20 churning || fail "the windows did not start to come and go"

looks=200 raw=0 missed=0
for i in $(seq "$looks"); do
  xdotool search --onlyvisible --classname '^xclient$' >/dev/null 2>&1 || raw=$((raw + 1))
  xclient_shown || missed=$((missed + 1))
done
echo "window probes: xdotool alone missed the shown window in $raw of $looks looks, the probe in $missed"
[ "$missed" -eq 0 ] || fail "the probe missed a shown window in $missed of $looks looks"
# Else the churn did not disturb a search, and the looks prove nothing.
[ "$raw" -gt 0 ] || fail "xdotool alone missed the shown window in none of $looks looks"

# A display out of reach is no answer: neither a window nor none.
own_kill "$_desktop_display"
wait "$_desktop_display" 2>/dev/null || true
if app_gone panel 2>/dev/null || find_windows --classname '^xclient$' >/dev/null 2>&1; then
  # Another test's display may have taken the number meanwhile.
  xdpyinfo >/dev/null 2>&1 || fail "a probe took a display out of reach for an answer"
  echo "window probes: another display took the number, the dead display's probe not checked"
fi
echo "window probes: passed"
