#!/usr/bin/env bash
# The window manager on a real desktop: two pinned notes restored at start
# get windows titled "velmora" with the cascaded default size and place.
source "$(dirname "$0")/lib/desktop.sh"
tool="$BUILD/tests/desktop/tool/desk_windows"
if [ ! -x "$tool" ]; then
  echo "desk windows: skipped (built without GTK)"
  exit 0
fi
start_desktop

data="$(mktemp -d)"
out="$ARTIFACTS/desk-windows.out"
err="$ARTIFACTS/desk-windows.log"
VELMORA_DATA_DIR="$data" desktop_spawn "$tool" >"$out" 2>"$err"

fail() {
  echo "FAILED: $*"
  cat "$out" "$err"
  screenshot desk-windows-failed || true
  exit 1
}

wait_for 30 grep -q '^work ' "$out" || fail "the notes were not restored"
read -r _ scale wx wy ww wh < <(grep '^work ' "$out")

# Pinned note n (counting itself) of the cascade, in physical pixels.
expected() {
  awk -v s="$scale" -v wx="$wx" -v wy="$wy" -v ww="$ww" -v wh="$wh" -v n="$1" 'function r(v) { return v < 0 ? -int(-v + 0.5) : int(v + 0.5) }
    BEGIN { w = r(320 * s); h = r(235 * s); o = r(26 * s) * n;
            printf "%d %d %d %d\n", wx + ww - w - r(330 * s) - o, wy + int(0.14 * wh) + o, w, h }'
}
want="$( (expected 1; expected 2) | sort)"

actual() {
  local w
  for w in $(xdotool search --onlyvisible --name '^velmora$'); do
    eval "$(xdotool getwindowgeometry --shell "$w")"
    echo "$X $Y $WIDTH $HEIGHT"
  done | sort
}
wait_for 20 test "$(actual | wc -l)" -eq 2 || fail "expected two visible note windows, got: $(actual)"
got="$(actual)"
[ "$got" = "$want" ] || fail "windows at
$got
expected
$want"
screenshot desk-windows
rm -rf "$data"
echo "desk windows: passed"
