#!/usr/bin/env bash
# Start time: from the program's start to its first window shown with its
# page ready (a pinned note), side by side with a bare WebKitGTK program
# showing one page, alternating, each on a warm data folder. Goal: at most
# 1.3x the bare program. Reports the medians; does not fail on a missed goal.
#   bench/start.sh [--short]   (--short: 3 rounds instead of 10)
source "$(dirname "$0")/../tests/e2e/lib/desktop.sh"
program="$BUILD/tests/e2e/tool/velmora_e2e"
bare="$BUILD/bench/bench_bare_webviews"
skip_without_gtk "start" "$program" "$bare"
rounds=10
[ "${1:-}" = "--short" ] && rounds=3
start_desktop

t="$(mktemp -d)"
export HOME="$t/home" XDG_RUNTIME_DIR="$t/run" XDG_CONFIG_HOME="$t/config" XDG_DATA_HOME="$t/data"
export NO_AT_BRIDGE=1 VELMORA_TEST_TRACE=1 VELMORA_DATA_DIR="$t/notes"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$t/bare"
chmod 700 "$XDG_RUNTIME_DIR"
"$BUILD/tests/e2e/tool/seed_notes" "$VELMORA_DATA_DIR" Eins >/dev/null

# "<ready> <shown>": milliseconds from the start of the command to its first
# output line matching each pattern; the command is ended then.
time_to() {
  local ready=$1 shown=$2 fifo="$t/out" start line r="" s="" pid now
  shift 2
  rm -f "$fifo"
  mkfifo "$fifo"
  start=${EPOCHREALTIME/./}
  "$@" >"$fifo" 2>&1 &
  pid=$!
  own_record "$pid"
  exec 3<"$fifo"
  : >"$t/last.log"
  while [ -z "$r" ] || [ -z "$s" ]; do
    if ! IFS= read -r -t 120 line <&3; then
      echo "start: $1 gave no '$ready' and '$shown'; its output:" >&2
      cat "$t/last.log" >&2
      own_kill "$pid" 2>/dev/null || true
      exec 3<&-
      wait "$pid"
      echo "start: it ended with $?" >&2
      return 1
    fi
    echo "$line" >>"$t/last.log"
    now=${EPOCHREALTIME/./}
    [ -z "$r" ] && [[ "$line" =~ $ready ]] && r=$(((now - start) / 1000))
    [ -z "$s" ] && [[ "$line" =~ $shown ]] && s=$(((now - start) / 1000))
  done
  own_kill "$pid" 2>/dev/null || true
  exec 3<&-
  wait "$pid" 2>/dev/null || true
  # The web processes end with their program.
  sleep 0.5
  echo "$r $s"
}

# A run that fails is told (with its output) and run once more.
measure() { time_to "$@" || time_to "$@"; }

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# The program's first page to answer op "ready" (at start the first null
# answer of any page is that), and its first window shown.
ready='^velmora-trace: reply [^ ]+ dispatch ok null$'
shown='^velmora-trace: shown '
# A first run of each warms their folders and the caches.
measure '^ready$' '^ready$' "$bare" 1 "$t/bare" >/dev/null
measure "$ready" "$shown" "$program" >/dev/null
: >"$t/bare.ms"
: >"$t/program.ms"
for _ in $(seq "$rounds"); do
  measure '^ready$' '^ready$' "$bare" 1 "$t/bare" >>"$t/bare.ms"
  measure "$ready" "$shown" "$program" >>"$t/program.ms"
done
b=$(cut -d' ' -f1 "$t/bare.ms" | median)
r=$(cut -d' ' -f1 "$t/program.ms" | median)
s=$(cut -d' ' -f2 "$t/program.ms" | median)
awk -v b="$b" -v r="$r" -v s="$s" -v n="$rounds" 'BEGIN {
  printf "start, median of %d runs: bare WebKitGTK page loaded %d ms\n", n, b
  printf "  velmora first page ready %d ms: %.2fx (goal: at most 1.3x)\n", r, r / b
  printf "  velmora first window shown %d ms: %.2fx\n", s, s / b
}'
rm -rf "$t"
