#!/usr/bin/env bash
# The real program on a desktop: the two pinned notes of its data folder come
# back at start through the window manager as cascaded windows titled
# "velmora", and Ctrl+Alt+N opens the compose window. A store that cannot open
# stops the start with a message and no window.
source "$(dirname "$0")/lib/desktop.sh"
program="$BUILD/src/velmora"
skip_without_gtk "startup windows" "$program"
start_desktop

data="$(mktemp -d)"
config="$(mktemp -d)"
log="$ARTIFACTS/startup-windows.log"
"$BUILD/tests/e2e/tool/seed_notes" "$data" Eins Zwei >/dev/null
VELMORA_DATA_DIR="$data" XDG_CONFIG_HOME="$config" desktop_spawn "$program" 2>"$log"
app=$LAST_PID

fail() { fail_with_log startup-windows "$@"; }

# The work area as openbox reports it (once it has set it); Xvfb's 96 dpi and
# the default interface scale make one logical pixel one physical pixel.
work_area_set() { xprop -root _NET_WORKAREA | grep -q ' = '; }
wait_for 10 work_area_set || fail "openbox reports no work area"
read -r wx wy ww wh _ < <(xprop -root _NET_WORKAREA | sed 's/.*= //; s/,/ /g')
scale=1

# "x y width height" of a window in physical pixels: "note <n>" for the n-th
# pinned note of the cascade (counting itself), "compose" for a new compose.
expected() {
  awk -v s="$scale" -v wx="$wx" -v wy="$wy" -v ww="$ww" -v wh="$wh" -v kind="$1" -v n="${2:-0}" '
    function r(v) { return v < 0 ? -int(-v + 0.5) : int(v + 0.5) }
    BEGIN {
      if (kind == "note") { w = r(320 * s); h = r(235 * s); o = r(26 * s) * n }
      else { w = r(380 * s); h = r(264 * s); o = 0 }
      printf "%d %d %d %d\n", wx + ww - w - r(330 * s) - o, wy + int(0.14 * wh) + o, w, h
    }'
}

# The visible web-view windows (all titled "velmora"), sorted.
shown_geometries() {
  local w ws X Y WIDTH HEIGHT
  ws="$(find_windows --onlyvisible --classname '^velmora$')" || return 1
  for w in $ws; do
    WIDTH=""
    eval "$(xdotool getwindowgeometry --shell "$w" 2>/dev/null)"
    if [ -n "$WIDTH" ]; then echo "$X $Y $WIDTH $HEIGHT"; fi
  done | sort
}

# For wait_for, which repeats a command but not its arguments' expansion.
at_least_visible() { [ "$(shown_geometries | wc -l)" -ge "$1" ]; }
visible_is() { [ "$(shown_geometries)" = "$1" ]; }

notes="$( (expected note 1; expected note 2) | sort)"
wait_for 30 at_least_visible 2 || fail "expected two visible note windows, got: $(shown_geometries)"
sleep 1  # a window shown late would show up now
got="$(shown_geometries)"
[ "$got" = "$notes" ] || fail "windows at
$got
expected
$notes"
for w in $(find_windows --onlyvisible --classname '^velmora$'); do
  xprop -id "$w" WM_NAME | grep -q '= "velmora"$' || fail "window $w is not titled velmora"
done
screenshot startup-windows

xdotool key ctrl+alt+n
with_compose="$( (echo "$notes"; expected compose) | sort)"
wait_for 20 visible_is "$with_compose" || fail "after Ctrl+Alt+N windows at
$(shown_geometries)
expected
$with_compose"
own_alive "$app" || fail "velmora exited"
sleep 0.5
screenshot startup-windows-compose
own_kill "$app"
wait "$app" 2>/dev/null || true
wait_for 10 visible_is "" || fail "windows left after the program ended: $(shown_geometries)"

broken="$(mktemp -d)"
mkdir "$broken/notes.db"
status=0
VELMORA_DATA_DIR="$broken" XDG_CONFIG_HOME="$config" timeout 30 "$program" 2>"$log" || status=$?
[ "$status" -ne 0 ] && [ "$status" -ne 124 ] || fail "a start on a broken store ended with $status"
grep -q '^Failed to setup app: ' "$log" || fail "no set-up failure on the error stream"
[ -z "$(shown_geometries)" ] || fail "a window appeared on a broken store"
rm -rf "$data" "$config" "$broken"
echo "startup windows: passed"
