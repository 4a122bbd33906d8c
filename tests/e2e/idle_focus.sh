#!/usr/bin/env bash
# Idle opacity follows the window's focus: a note typed into stays opaque while
# it has the focus, and once another program takes the focus (the pointer not
# over the note) it fades to the idle opacity, although its text field still
# holds the page's focus.
source "$(dirname "$0")/lib/desktop.sh"
program="$BUILD/tests/e2e/tool/velmora_e2e"
skip_without_gtk "idle focus" "$program" "$BUILD/tests/e2e/tool/xclient"
start_desktop

new_profile idle-focus
"$BUILD/tests/e2e/tool/seed_notes" "$data" "Einkaufsliste" >/dev/null
sqlite3 "$data/notes.db" "INSERT OR REPLACE INTO settings(key, value) VALUES('opacity', 30)"
spawn_program VELMORA_TEST_TRACE=1

fail() { fail_with_log idle-focus "$@"; }
# The mean brightness of a window's picture, 0 to 1.
# (Its header strip, which the other program's window leaves uncovered.)
brightness() {
  capture_window "$1" "$ARTIFACTS/$2.png" &&
    convert "$ARTIFACTS/$2.png" -crop x70+0+0 -colorspace gray -format '%[fx:mean]' info: 2>/dev/null
}

wait_for 60 app_shown 'reader-[0-9]+' || fail "the pinned note window did not show: $(visible)"
read -r note label nx ny nw nh < <(app_window 'reader-[0-9]+')
wait_for 60 settled "$label" || fail "the note page did not settle"

# Typed into: the note has the focus and is opaque.
xdotool mousemove $((nx + nw / 2)) $((ny + nh / 2)) click 1
wait_for 10 active_is "$note" || xdotool windowactivate --sync "$note" 2>/dev/null || true
wait_for 30 active_is "$note" || fail "the note did not take the keyboard"
xdotool type --delay 20 " Milch"
opaque=""
bright_enough() { opaque="$(brightness "$note" idle-focus-focused)" && awk -v b="$opaque" 'BEGIN { exit !(b > 0.05) }'; }
wait_for 30 bright_enough || fail "the focused note looks empty (brightness $opaque)"
echo "focused note: brightness $opaque"

# Another program opens over the note, under the pointer, and takes the focus.
desktop_spawn "$BUILD/tests/e2e/tool/xclient" window $((nx + nw / 2 - 60)) $((ny + nh / 2 - 30)) 120 90 2060a0 >/dev/null
other=""
other_shown() { other="$(find_windows --onlyvisible --classname '^xclient$' | head -1)" && [ -n "$other" ]; }
wait_for 30 other_shown || fail "the other program's window did not show"
xdotool windowactivate --sync "$other" 2>/dev/null || true
wait_for 30 active_is "$other" || fail "the other program did not take the focus"
faded=""
dimmed() { faded="$(brightness "$note" idle-focus-faded)" && awk -v b="$faded" -v o="$opaque" 'BEGIN { exit !(b < o * 0.6) }'; }
wait_for 30 dimmed || fail "the note stayed opaque after losing the focus (brightness $faded, focused $opaque)"
echo "screenshot: $ARTIFACTS/idle-focus-faded.png (brightness $faded)"
screenshot idle-focus-desktop

own_alive "$app" || fail "velmora exited"
rm -rf "$data" "$config" "$runtime"
echo "idle focus: passed"
