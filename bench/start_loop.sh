#!/usr/bin/env bash
# Start loop: start the program, wait until every window it made has loaded
# its page and reported ready, save a few notes, end it with SIGKILL and start
# it again on the same data folder. Counts the starts whose pages did not all
# get ready within the bound; for each such start keeps the program's output,
# a screenshot and (with gdb) the threads' stacks of the program and its web
# processes under the artifacts folder.
#   bench/start_loop.sh [--starts N] [--parallel P] [--bound S] [--load]
#   --starts    starts in all (default 300)
#   --parallel  loops side by side, each on a display of its own (default 2)
#   --bound     seconds a start may take to get every page ready (default 20)
#   --load      keep every core busy with a busy loop while it runs
#   --short     a few starts, one loop, no load (the test run's check that it works)
# Exits non-zero when a start failed.
source "$(dirname "$0")/../tests/e2e/lib/desktop.sh"
program="$BUILD/tests/e2e/tool/velmora_e2e"
skip_without_gtk "start loop" "$program" "$BUILD/tests/e2e/tool/seed_notes"
starts=300 parallel=2 bound=20 load=0
while [ $# -gt 0 ]; do
  case "$1" in
    --starts) starts=$2; shift 2 ;;
    --parallel) parallel=$2; shift 2 ;;
    --bound) bound=$2; shift 2 ;;
    --load) load=1; shift ;;
    --short) starts=4 parallel=1; shift ;;
    *) echo "usage: $0 [--starts N] [--parallel P] [--bound S] [--load]" >&2; exit 2 ;;
  esac
done
out="$ARTIFACTS/start-loop-$(date +%Y%m%d-%H%M%S)"

mkdir -p "$out"

# Labels of the windows made ("created <label>") whose page has not yet loaded
# and answered op "ready".
not_ready() {
  awk '
    /^velmora-trace: created / { made[$3] = 1 }
    /^velmora-trace: loaded / { loaded[$3] = 1 }
    /^velmora-trace: call [^ ]+ dispatch \{"op":"ready"/ { asked[$3] = 1 }
    /^velmora-trace: reply [^ ]+ dispatch ok null$/ { if (asked[$3]) ready[$3] = 1 }
    END { for (l in made) if (!loaded[l] || !ready[l]) print l }' "$1"
}
# Whether the start made its first windows and all of them are ready.
all_ready() {
  grep -q '^velmora-trace: created panel$' "$1" && grep -q '^velmora-trace: created compose$' "$1" &&
    [ -z "$(not_ready "$1")" ]
}

# Evidence of a start that hung: output, picture, stacks of every thread of
# the program and of the processes it started.
keep_evidence() {
  local dir=$1 pid=$2 log=$3 p
  mkdir -p "$dir"
  cp "$log" "$dir/output.log"
  cp "$(dirname "$log")/console.log" "$dir/console.log" 2>/dev/null || true
  import -window root "$dir/screen.png" 2>/dev/null || true
  ps -o pid,ppid,stat,etime,args --ppid "$pid" -p "$pid" >"$dir/processes.txt" 2>&1 || true
  command -v gdb >/dev/null || return 0
  for p in "$pid" $(pgrep -P "$pid" || true); do
    timeout 60 gdb -p "$p" -batch -ex 'thread apply all bt' >"$dir/stacks-$p.txt" 2>&1 || true
  done
}

saved() { [ "$(grep -c '^velmora-trace: reply panel dispatch ok {"id"' "$1")" -ge 3 ]; }

# loop <index> <count>: one display, one data folder, <count> starts; prints
# one line a start: "<index>-<n> ok|hung <ms> <labels not ready>".
loop() {
  local index=$1 count=$2 t n log pid start elapsed end missing ready
  trap _desktop_cleanup EXIT
  start_desktop
  t="$(mktemp -d)"
  export HOME="$t/home" XDG_RUNTIME_DIR="$t/run" XDG_CONFIG_HOME="$t/config" XDG_DATA_HOME="$t/data"
  export NO_AT_BRIDGE=1 VELMORA_TEST_TRACE=1 VELMORA_DATA_DIR="$t/notes" VELMORA_TEST_CONTROL="$t/control"
  mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
  mkfifo "$t/control"
  "$BUILD/tests/e2e/tool/seed_notes" "$VELMORA_DATA_DIR" Eins >/dev/null
  for n in $(seq "$count"); do
    log="$t/output.log"
    start=${EPOCHREALTIME/./}
    # The pages' console goes to the standard output; kept apart, it cannot
    # split a trace line.
    "$program" >"$t/console.log" 2>"$log" &
    pid=$!
    own_record "$pid"
    end=$((SECONDS + bound))
    ready=0
    # Windows made once all were ready (a new spare reader) do not count.
    until [ "$ready" = 1 ] || [ "$SECONDS" -ge "$end" ] || ! own_alive "$pid"; do
      all_ready "$log" && ready=1 || sleep 0.1
    done
    elapsed=$(((${EPOCHREALTIME/./} - start) / 1000))
    if [ "$ready" = 1 ]; then
      # A few saves, answered before the kill, as a user's session would have.
      for s in 1 2 3; do
        echo "panel save {\"revision\":0,\"title\":\"\",\"body\":\"Lauf $n.$s\",\"source\":\"\",\"draft\":false,\"images\":[]}" >"$t/control"
      done
      wait_for 10 saved "$log" || true
      # A start that got there only by loading a page again keeps its output.
      grep -q '^velmora: the page of window ' "$log" && cp "$log" "$out/$index-$n-reloaded.log"
      echo "$index-$n ok $elapsed"
    else
      missing="$(not_ready "$log" | sort | tr '\n' ' ')"
      own_alive "$pid" || missing="$missing(the program ended)"
      keep_evidence "$out/$index-$n" "$pid" "$log"
      echo "$index-$n hung $elapsed ${missing:-no panel or compose window made}"
    fi
    own_kill -9 "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$t"
}

busy=()
stop_load() { own_kill "${busy[@]}" 2>/dev/null || true; }
if [ "$load" = 1 ]; then
  for _ in $(seq "$(nproc)"); do
    (while :; do :; done) &
    own_record "$!"
    busy+=("$!")
  done
  trap 'stop_load; _desktop_cleanup' EXIT
fi

began=$SECONDS
workers=()
for i in $(seq "$parallel"); do
  share=$((starts / parallel + (i <= starts % parallel ? 1 : 0)))
  (loop "$i" "$share") >"$out/loop-$i.txt" 2>"$out/loop-$i.err" &
  workers+=("$!")
done
for w in "${workers[@]}"; do wait "$w" || true; done
stop_load

cat "$out"/loop-*.txt >"$out/starts.txt"
total=$(wc -l <"$out/starts.txt")
hung=$(grep -c ' hung ' "$out/starts.txt" || true)
median=$(awk '$2 == "ok" { print $3 }' "$out/starts.txt" | sort -n | awk '{ v[NR] = $1 } END { if (NR) print v[int((NR + 1) / 2)]; else print "-" }')
echo "start loop: $hung of $total starts did not get every page ready within ${bound} s" \
  "(median ${median} ms to all ready; load: $([ "$load" = 1 ] && echo "$(nproc) busy loops" || echo none)," \
  "$parallel loops side by side, $((SECONDS - began)) s)"
grep ' hung ' "$out/starts.txt" | sed "s|^|  |; s|\$| (evidence: $out/<start>)|" || true
[ "$total" -ge "$starts" ] || echo "start loop: only $total of $starts starts ran; see $out/loop-*.err"
[ "$hung" = 0 ] && [ "$total" -ge "$starts" ]
