#!/usr/bin/env bash
# The front end in the real program: the sidebar with a few stored notes and a
# pinned note window, each under its page policy. Checks that both windows
# are shown, that the pages saw no policy violation and loaded the display
# font and the icon sprite, and keeps screenshots of both as artifacts.
source "$(dirname "$0")/lib/desktop.sh"
program="$BUILD/tests/e2e/tool/velmora_e2e"
skip_without_gtk "frontend windows" "$program"
start_desktop

new_profile frontend-windows
"$BUILD/tests/e2e/tool/seed_notes" "$data" "Einkaufsliste" "Ideen" "Termine" >/dev/null
spawn_program VELMORA_TEST_TRACE=1 VELMORA_TEST_SHOW_PANEL=1

fail() { fail_with_log frontend-windows "$@"; }

probe() { grep -E "velmora-probe $1 " "$log" | tail -1 | sed "s/.*velmora-probe $1 //"; }
has_probe() { [ -n "$(probe "$1")" ]; }

wait_for 60 has_probe panel || fail "the panel page did not report"
wait_for 60 has_probe 'reader-[0-9]+' || fail "the note page did not report"
own_alive "$app" || fail "velmora exited"

for label in panel 'reader-[0-9]+'; do
  report="$(probe "$label")"
  echo "$label: $report"
  echo "$report" | grep -q '"blocked":\[\]' || fail "$label: the page policy blocked something: $report"
  echo "$report" | grep -q '"icons":true' || fail "$label: the icon sprite did not load"
done
probe panel | grep -q '"font":true' || fail "panel: the display font did not load"

# Both windows are on screen: the sidebar at the right edge and the note.
both_shown() { app_shown panel && app_shown 'reader-[0-9]+'; }
wait_for 30 both_shown || fail "expected the sidebar and a note window on screen: $(app_windows | tr '\n' ';')"
app_windows

screenshot frontend-windows
# Each window on its own, for a closer look.
app_windows | while read -r w label _; do
  capture_window "$w" "$ARTIFACTS/frontend-window-$label.png" || true
  echo "screenshot: $ARTIFACTS/frontend-window-$label.png"
done
rm -rf "$data" "$config" "$runtime"
echo "frontend windows: passed"
