#!/usr/bin/env bash
# The native layer's costs on a desktop (Xvfb, openbox): how the panel slide
# paces its frames against the display's refresh period (frames per slide,
# mean interval, jitter), measured by the panel's shape changes with the X
# server's time stamps; and the CPU time the program (all its processes)
# uses while it idles with the panel hidden, with animations on (the grip's
# hint sweep runs every 9 s) and off (nothing moves). Reports; fails only
# when it cannot measure.
#   bench/native.sh [--short]   (--short: 3 slides, 3 s idle windows)
source "$(dirname "$0")/../tests/e2e/lib/desktop.sh"
program="$BUILD/src/velmora"
xclient="$BUILD/tests/e2e/tool/xclient"
skip_without_gtk "native" "$program" "$xclient"
slides=10
idle=10
if [ "${1:-}" = "--short" ]; then
  slides=3
  idle=3
fi
start_desktop
work_area_set() { xprop -root _NET_WORKAREA | grep -q ' = '; }
wait_for 10 work_area_set
read -r wx _ ww _ < <(xprop -root _NET_WORKAREA | sed 's/.*= //; s/,/ /g')
edge=$((wx + ww - 1))

fail() {
  echo "native: $*" >&2
  exit 1
}

# CPU ticks (user + system) of a process and its descendants.
cpu_ticks() {
  local pids=("$1") total=0 p k
  while [ "${#pids[@]}" -gt 0 ]; do
    p=${pids[0]}
    pids=("${pids[@]:1}")
    for k in $(pgrep -P "$p" || true); do pids+=("$k"); done
    total=$((total + $(awk '{print $14 + $15}' "/proc/$p/stat" 2>/dev/null || echo 0)))
  done
  echo "$total"
}

panel_id() { app_windows panel | awk -v x="$((wx + ww - 310))" '$3 == x { print $1; found = 1 } END { exit !found }'; }

# Starts the program; `animations` false writes GTK's setting for it.
start() {
  data="$(mktemp -d)"
  config="$(mktemp -d)"
  runtime="$(mktemp -d)"
  if [ "$1" = false ]; then
    mkdir -p "$config/gtk-3.0"
    printf '[Settings]\ngtk-enable-animations=false\n' >"$config/gtk-3.0/settings.ini"
  fi
  VELMORA_DATA_DIR="$data" XDG_CONFIG_HOME="$config" XDG_RUNTIME_DIR="$runtime" "$program" >"$ARTIFACTS/bench-native.log" 2>&1 &
  app=$!
  own_record "$app"
  wait_for 60 grip_shown || fail "no grip"
  # The pointer on the grip ends the one-time hint and opens the panel once.
  xdotool mousemove "$edge" 150
  wait_for 30 panel_id >/dev/null || fail "the panel did not open"
  panel="$(panel_id)"
  xdotool mousemove 400 500
  wait_for 30 hidden "$panel" || fail "the panel did not close"
}

stop() {
  own_kill "$app"
  wait "$app" 2>/dev/null || true
  rm -rf "$data" "$config" "$runtime"
}

# CPU time of the program's own process, and of all its processes (the web
# views' too), over the idle window.
idle_cpu() {
  sleep 5  # the spare reader's rest and the pages' last work after the panel hid
  local hz own all own_after all_after
  hz=$(getconf CLK_TCK)
  own=$(awk '{print $14 + $15}' "/proc/$app/stat")
  all=$(cpu_ticks "$app")
  sleep "$idle"
  own_after=$(awk '{print $14 + $15}' "/proc/$app/stat")
  all_after=$(cpu_ticks "$app")
  echo "program $(((own_after - own) * 1000 / hz)) ms, with its web processes $(((all_after - all) * 1000 / hz)) ms"
}

start true
steps="$ARTIFACTS/bench-native-slides.txt"
: >"$steps"
for i in $(seq "$slides"); do
  "$xclient" shapes "$panel" 30 >"$steps.$i" &
  watcher=$!
  wait_for 30 grep -qs ready "$steps.$i" || fail "no shape watcher"
  xdotool mousemove "$edge" 150
  wait "$watcher" || true
  # One slide: the shape changes until its offset reaches 0.
  awk -v n="$i" 'NR>1 && !done {print n, $1, $2; if ($2 == 0) done=1}' "$steps.$i" >>"$steps"
  xdotool mousemove 400 500
  wait_for 30 hidden "$panel" || fail "the panel did not close after slide $i"
done
awk -v period=16.667 '
  { if ($1 == slide) { d = $2 - last; n++; sum += d; sq += d * d; dev = d - period; if (dev < 0) dev = -dev; if (dev > worst) worst = dev }
    else frames_slides++
    slide = $1; last = $2; frames++ }
  END {
    if (n == 0) { print "native: no slide frames"; exit 1 }
    mean = sum / n; sd = sqrt(sq / n - mean * mean)
    printf "slide: %d slides, %.1f frames each, interval mean %.2f ms (refresh period %.2f ms), jitter sd %.2f ms, worst %.2f ms off\n",
      frames_slides, frames / frames_slides, mean, period, sd, worst
  }' "$steps"
echo "idle, animations on (hint sweep every 9 s), ${idle} s: $(idle_cpu)"
stop

start false
echo "idle, animations off, ${idle} s: $(idle_cpu)"
stop
