#!/usr/bin/env bash
# Memory of the whole program (every process, PSS) with the sidebar, three
# note windows and compose open, side by side with a bare WebKitGTK program
# showing the same number of related web views; then the cost of one more
# note window. Goals: at most 1.15x the bare program, at most 5 MB per
# further note window. Reports; does not fail on a missed goal.
# PSS splits a library's pages among every process on the machine that maps
# it, so other WebKit programs running beside make both figures smaller and
# the ratio larger; where page frames can be read (root), the same figures
# follow with each page counted once, as if each program ran alone.
#   bench/memory.sh [--short]   (--short: skips the further-window run)
source "$(dirname "$0")/../tests/e2e/lib/desktop.sh"
program="$BUILD/tests/e2e/tool/velmora_e2e"
bare="$BUILD/bench/bench_bare_webviews"
tree_memory="$BUILD/bench/bench_tree_memory"
skip_without_gtk "memory" "$program" "$bare"
short=0
[ "${1:-}" = "--short" ] && short=1
start_desktop

# "<PSS kB> <unique kB>" of a process and all its descendants; the processes
# one by one go to the given file.
tree() { "$tree_memory" "$1" 2>"$2"; }

# Long enough for the pages' collector and allocator to have given back what
# starting took.
settle() { sleep 10; }

# The program with n pinned note windows, the sidebar and compose; prints PSS in kB.
measure_program() {
  local n=$1 data config log titles=() pid i
  data="$(mktemp -d)"
  config="$(mktemp -d)"
  log="$ARTIFACTS/memory-program-$n.log"
  for i in $(seq "$n"); do titles+=("Notiz$i"); done
  "$BUILD/tests/e2e/tool/seed_notes" "$data" "${titles[@]}" >/dev/null
  VELMORA_TEST_TRACE=1 VELMORA_TEST_SHOW_PANEL=1 VELMORA_DATA_DIR="$data" XDG_CONFIG_HOME="$config" \
    "$program" >"$log" 2>&1 &
  pid=$!
  own_record "$pid"
  reported() { [ "$(grep -cE "velmora-probe (panel|reader-[0-9]+) " "$log")" -ge $((n + 1)) ]; }
  wait_for 120 reported || { echo "memory: the program's pages did not load" >&2; own_kill "$pid"; return 1; }
  xdotool key ctrl+alt+n
  compose() { grep -q "velmora-probe compose " "$log"; }
  wait_for 30 compose || { echo "memory: compose did not open" >&2; own_kill "$pid"; return 1; }
  settle
  # Every web view the program made, the hidden spare note window included.
  grep -c "velmora-trace: loaded " "$log" >"$ARTIFACTS/memory-program-$n.views"
  tree "$pid" "$ARTIFACTS/memory-program-$n.processes"
  own_kill "$pid"
  wait "$pid" 2>/dev/null || true
  rm -rf "$data" "$config"
}

# The bare program with n windows; prints PSS in kB.
measure_bare() {
  local n=$1 data out pid
  data="$(mktemp -d)"
  out="$ARTIFACTS/memory-bare-$n.log"
  : >"$out"
  "$bare" "$n" "$data" >"$out" 2>&1 &
  pid=$!
  own_record "$pid"
  ready() { grep -q '^ready' "$out"; }
  wait_for 120 ready || { echo "memory: the bare program did not load" >&2; own_kill "$pid"; return 1; }
  settle
  tree "$pid" "$ARTIFACTS/memory-bare-$n.processes"
  own_kill "$pid"
  wait "$pid" 2>/dev/null || true
  rm -rf "$data"
}

mb() { awk -v k="$1" 'BEGIN { printf "%.1f MB", k / 1024 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }

read -r program3 program3_alone < <(measure_program 3)
views=$(cat "$ARTIFACTS/memory-program-3.views")
read -r bare bare_alone < <(measure_bare "$views")
r=$(ratio "$program3" "$bare")
verdict=$(awk -v r="$r" 'BEGIN { print (r <= 1.15) ? "goal met" : "GOAL MISSED" }')
echo "memory: program, sidebar + 3 notes + compose ($views web views): $(mb "$program3")"
echo "memory: bare WebKitGTK, $views related web views: $(mb "$bare")"
echo "memory: ratio $r (goal <= 1.15: $verdict)"
if [ "$program3_alone" != "-" ] && [ "$bare_alone" != "-" ]; then
  echo "memory: each page once: program $(mb "$program3_alone"), bare $(mb "$bare_alone")," \
    "ratio $(ratio "$program3_alone" "$bare_alone")"
fi

if [ "$short" -eq 0 ]; then
  read -r program4 program4_alone < <(measure_program 4)
  delta=$((program4 - program3))
  verdict=$(awk -v d="$delta" 'BEGIN { print (d <= 5 * 1024) ? "goal met" : "GOAL MISSED" }')
  echo "memory: program with a 4th note window: $(mb "$program4"), +$(mb "$delta") (goal <= 5 MB: $verdict)"
  if [ "$program4_alone" != "-" ] && [ "$program3_alone" != "-" ]; then
    echo "memory: each page once: +$(mb $((program4_alone - program3_alone)))"
  fi
fi
