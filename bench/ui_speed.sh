#!/usr/bin/env bash
# How fast the pages are in the real program, to weigh settings that trade
# speed for memory (JavaScriptCore's tiers, say): with 1,000 notes in the
# list (--short: 300, one run) and the sidebar shown at start,
#   - start to the sidebar's first list: program start until the sidebar's
#     first list answer has come back;
#   - long list: scrolling the sidebar to its end, page after page, until
#     the last page has come back (the wheel sets the pace, so this is more
#     a check than a measure);
#   - web process CPU: what the pages' process spent over both, and of it
#     what scrolling cost for each further page of cards.
# Prints the median of the runs. Reports; fails only when the program does.
#   bench/ui_speed.sh [--short] [runs] [NAME=VALUE...]   (variables for the program)
source "$(dirname "$0")/../tests/e2e/lib/desktop.sh"
program="$BUILD/tests/e2e/tool/velmora_e2e"
skip_without_gtk "ui_speed" "$program"
runs=3
notes=1000
if [ "${1:-}" = "--short" ]; then
  runs=1
  notes=300
  shift
fi
if [[ "${1:-}" =~ ^[0-9]+$ ]]; then
  runs=$1
  shift
fi
start_desktop

data="$(mktemp -d)"
titles=()
for i in $(seq "$notes"); do titles+=("Note $i"); done
"$BUILD/tests/e2e/tool/seed_notes" --unpinned "$data" "${titles[@]}" >/dev/null

now_ms() { echo $(($(date +%s%N) / 1000000)); }

# wait_ms <seconds> <command...>: like wait_for, polling more often.
wait_ms() {
  local end=$(($(now_ms) + $1 * 1000))
  shift
  until "$@"; do
    [ "$(now_ms)" -lt "$end" ] || return 1
    sleep 0.02
  done
}

# Clock ticks a process has run, user and system.
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

one_run() {
  local config log pid t0 first all web ticks
  config="$(mktemp -d)"
  log="$ARTIFACTS/ui-speed.log"
  rm -rf "$data/webview"
  t0=$(now_ms)
  env ${vars[@]+"${vars[@]}"} VELMORA_TEST_TRACE=1 VELMORA_TEST_SHOW_PANEL=1 VELMORA_DATA_DIR="$data" XDG_CONFIG_HOME="$config" \
    "$program" >"$log" 2>&1 &
  pid=$!
  own_record "$pid"
  listed() { grep -q '^velmora-trace: reply panel dispatch ok {"active".*"board"' "$log"; }
  wait_ms 120 listed || { echo "ui_speed: the sidebar listed nothing" >&2; own_kill "$pid"; return 1; }
  first=$(($(now_ms) - t0))
  # The sidebar stands at the right edge; the wheel over its list pages on.
  sleep 1
  web=$(pgrep -P "$pid" -f WebKitWebProcess || true)
  before=$(cpu_ticks "$web")
  t0=$(now_ms)
  ended() { grep -q '^velmora-trace: reply panel dispatch ok .*"hasMore":false' "$log"; }
  until ended; do
    [ $(($(now_ms) - t0)) -lt 120000 ] || { echo "ui_speed: the list did not reach its end" >&2; own_kill "$pid"; return 1; }
    xdotool mousemove 1440 600 click --repeat 40 --delay 5 5
  done
  all=$(($(now_ms) - t0))
  ticks=$(cpu_ticks "$web")
  own_kill "$pid"
  wait "$pid" 2>/dev/null || true
  rm -rf "$config"
  echo "$first $all $((ticks * 1000 / $(getconf CLK_TCK))) $(((ticks - before) * 1000 / $(getconf CLK_TCK) / scrolled_pages))"
}

# The first page of cards comes with the start; the wheel brings the others.
scrolled_pages=$(((notes + 63) / 64 - 1))
vars=("$@")
results=()
for _ in $(seq "$runs"); do results+=("$(one_run)"); done
median() { printf '%s\n' "${results[@]}" | awk -v c="$1" '{print $c}' | sort -n | awk '{v[NR]=$1} END {print v[int((NR + 1) / 2)]}'; }
echo "ui_speed (${*:-as built}; median of $runs): start to the sidebar's first list $(median 1) ms," \
  "long list ($notes cards) $(median 2) ms, web process CPU $(median 3) ms," \
  "of it while scrolling $(median 4) ms per page of 64 cards"
rm -rf "$data"
