#!/usr/bin/env bash
# The program on a 200 % desktop (GDK_SCALE=2: GDK counts two pixels as one
# unit while the program counts pixels): the grip and the pinned note stand
# where they do at 100 %, scaled; the pointer on the grip slides the panel
# in and leaving takes it out; the pointer's place the pages ask for is in
# pixels.
source "$(dirname "$0")/lib/desktop.sh"
program="$BUILD/tests/e2e/tool/velmora_e2e"
skip_without_gtk "hidpi desktop" "$program"
start_desktop
desktop_spawn xcompmgr >"$ARTIFACTS/xcompmgr.log" 2>&1

t="$(mktemp -d)"
log="$ARTIFACTS/hidpi-desktop.log"
: >"$log"
"$BUILD/tests/e2e/tool/seed_notes" "$t/data" Eins >/dev/null
mkfifo "$t/control"
fail() { fail_with_log hidpi-desktop "$@"; }

read -r wx wy ww wh _ < <(xprop -root _NET_WORKAREA | sed 's/.*= //; s/,/ /g')
right=$((wx + ww))

GDK_SCALE=2 VELMORA_DATA_DIR="$t/data" XDG_CONFIG_HOME="$t/config" XDG_RUNTIME_DIR="$t/run" \
  VELMORA_TEST_TRACE=1 VELMORA_TEST_CONTROL="$t/control" desktop_spawn "$program" 2>>"$log"

# Everything twice its size at 100 %: the grip 24 × 226 at the right edge,
# 9 % down; the pinned note 640 × 470, 660 px left of the edge and one
# cascade step (52 px) down and left of 14 % of the height.
wait_for 60 grip_shown || fail "no grip"
grip="$(by_class velmora.edge)"
expected_grip="$((right - 24)) $((wy + (wh * 9 + 50) / 100)) 24 226"
[ "$(geometry "$grip")" = "$expected_grip" ] || fail "grip at $(geometry "$grip"), expected $expected_grip"
note="$((right - 640 - 660 - 52)) $((wy + wh * 14 / 100 + 52)) 640 470"
wait_for 60 window_at "$note" >/dev/null || fail "no pinned note at $note: $(app_windows | tr '\n' ';')"

# The pointer on the grip: the panel, 600 px wide, 20 px from the edge.
panel_shown() { app_windows panel | awk -v x="$((right - 20 - 600))" '$3 == x && $5 == 600 { found = 1 } END { exit !found }'; }
xdotool mousemove "$((right - 1))" "$((wy + wh * 9 / 100 + 100))"
wait_for 30 panel_shown || fail "the panel did not come: $(app_windows | tr '\n' ';')"
read -r panel _ < <(app_window panel)
screenshot hidpi-desktop-panel

# The pages get the pointer's place in pixels, over the panel as anywhere.
read -r _ _ px py _ < <(app_window panel)
at_x=$((px + 301)) at_y=$((py + 403))
xdotool mousemove "$at_x" "$at_y"
echo "panel cursor {}" >"$t/control"
wait_for 30 grep -q "velmora-trace: reply panel dispatch ok \[$at_x,$at_y\]" "$log" ||
  fail "the pointer at $at_x,$at_y was answered as $(grep -o 'reply panel dispatch ok \[[0-9]*,[0-9]*\]' "$log" | tail -1)"
# ... and where over the panel it is, as shares of its width and height.
: >"$t/before" && cp "$log" "$t/before"
echo "panel panel-hover-point {}" >"$t/control"
ph="$(app_window panel | cut -d' ' -f6)"
hover_answer() { tail -n +"$(($(wc -l <"$t/before") + 1))" "$log" | grep -o 'reply panel dispatch ok \(null\|\[[0-9.e-]*,[0-9.e-]*\]\)' | tail -1; }
hover_right() {
  hover_answer | tr -d '[]' | awk -F'ok ' -v h="$ph" '{ split($2, p, ","); exit !(p[1] - 301 / 600 < 0.002 && 301 / 600 - p[1] < 0.002 && p[2] - 403 / h < 0.002 && 403 / h - p[2] < 0.002) }'
}
wait_for 30 hover_answer >/dev/null || fail "no answer to panel-hover-point"
hover_right || fail "the hover point over the panel was '$(hover_answer)', expected about $((301 * 1000 / 600))/1000, $((403 * 1000 / ph))/1000"

xdotool mousemove 300 "$((wy + wh - 20))"
wait_for 30 hidden "$panel" || fail "the panel stayed after the pointer left"
rm -rf "$t"
echo "hidpi desktop: passed"
