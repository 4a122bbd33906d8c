#!/usr/bin/env bash
# Held-resize loop: a note is sized by its right edge again and again, the
# pointer in one jump of 150 px (out while it is narrow, else back), the button held 300 ms before
# it comes up, on a busy machine. Counts the rounds after which the window is
# not the size of the whole travel: left as it was, moved instead of sized, or
# anything else.
#   bench/held_resize_loop.sh [--rounds N] [--wm openbox|xfwm4|i3] [--busy N] [--cores LIST] [--nice N] [--stall]
#   --rounds  rounds in all (default 120)
#   --wm      the window manager (default openbox)
#   --busy    busy loops running beside the program (default 3)
#   --cores   the display, the program and the busy loops run on these cores
#             only (a taskset list such as 0,1; default all)
#   --nice    the program and its web processes run at this nice level, so
#             that the busy loops take the processor from them (default 0)
#   --stall   every round, the program stalls once its drag took the pointer
#             and the button comes up meanwhile (the test build's switch)
#   --short   10 rounds (the test run's check that it works)
# Prints one line a failed round and a summary; exits non-zero when one failed.
set -euo pipefail
rounds=120 wm=openbox busy=3 cores= nice=0 stall_each=0
while [ $# -gt 0 ]; do
  case "$1" in
    --rounds) rounds=$2; shift 2 ;;
    --wm) wm=$2; shift 2 ;;
    --busy) busy=$2; shift 2 ;;
    --cores) cores=$2; shift 2 ;;
    --nice) nice=$2; shift 2 ;;
    --stall) stall_each=1; shift ;;
    --short) rounds=10; shift ;;
    *) echo "usage: $0 [--rounds N] [--wm openbox|xfwm4|i3] [--busy N] [--cores LIST] [--nice N] [--stall] [--short]" >&2; exit 2 ;;
  esac
done
# Everything started from here on keeps to the cores given.
[ -n "$cores" ] && taskset -pc "$cores" $$ >/dev/null

source "$(dirname "$0")/../tests/e2e/lib/desktop.sh"
program="$BUILD/tests/e2e/tool/velmora_e2e"
skip_without_gtk "held-resize loop" "$program" "$BUILD/tests/e2e/tool/seed_notes"
start_desktop "$wm"
new_profile held-resize-loop
"$BUILD/tests/e2e/tool/seed_notes" "$data" "Einkaufsliste" >/dev/null
stall="$runtime/stall-drags"
spawn_program VELMORA_TEST_TRACE=1 VELMORA_TEST_STALL_DRAGS="$stall"
wait_for 60 app_shown 'reader-[0-9]+' || fail_with_log held-resize-loop "the note did not show: $(visible)"
read -r note label _ < <(app_window 'reader-[0-9]+')
wait_for 60 settled "$label" || fail_with_log held-resize-loop "the note page did not settle"
for ((i = 0; i < busy; i++)); do desktop_spawn bash -c 'while :; do :; done'; done
descendants() {
  local child
  echo "$1"
  for child in $(pgrep -P "$1"); do descendants "$child"; done
}
if [ "$nice" != 0 ]; then
  for pid in $(descendants "$app"); do renice -n "$nice" -p "$pid" >/dev/null; done
fi

sized_as() { [ "$(geometry "$note")" = "$1" ]; }
stalled() { grep -q held "$stall" 2>/dev/null; }
ok=0 unchanged=0 moved=0 other=0
for ((round = 1; round <= rounds; round++)); do
  read -r x y w h < <(geometry "$note")
  if ((w < 400)); then dx=150; else dx=-150; fi
  px=$((x + w - 4)) py=$((y + h / 2))
  to="$x $y $((w + dx)) $h"
  if [ "$stall_each" = 1 ]; then
    : >"$stall"
    xdotool mousemove "$px" "$py" mousedown 1 mousemove $((px + dx)) "$py"
    wait_for 20 stalled || true
    sleep 0.3
    xdotool mouseup 1
    rm -f "$stall"
  else
    xdotool mousemove "$px" "$py" mousedown 1 mousemove $((px + dx)) "$py" sleep 0.3 mouseup 1
  fi
  if wait_for 10 sized_as "$to"; then
    ok=$((ok + 1))
    continue
  fi
  read -r gx gy gw gh < <(geometry "$note")
  if [ "$gx $gy $gw $gh" = "$x $y $w $h" ]; then kind=unchanged unchanged=$((unchanged + 1))
  elif [ "$gw $gh" = "$w $h" ]; then kind=moved moved=$((moved + 1))
  else kind=other other=$((other + 1))
  fi
  echo "round $round: $kind: from $x $y $w $h, expected $to, is $gx $gy $gw $gh"
  screenshot "held-resize-loop-$round" >/dev/null
done
echo "held-resize loop on $wm ($busy busy loops${cores:+ on cores $cores}, the program at nice $nice$([ "$stall_each" = 1 ] && echo ', each round over a stall')):" \
  "$rounds rounds, $ok sized, $unchanged unchanged, $moved moved, $other other"
own_alive "$app" || fail_with_log held-resize-loop "velmora exited"
rm -rf "$data" "$config" "$runtime"
[ "$ok" = "$rounds" ]
