#!/usr/bin/env bash
# Transcription time of a 1.5 s clip (tiny model) with 1, 2, 4 and 8
# whisper.cpp threads: on the machine as it is; where allowed (root), under
# real-time scheduling, which gives the threads their cores as an idle machine
# would; and with a busy loop on every core. The load average is printed with
# each row, since "as it is" may be a shared machine. A run longer than TIMEOUT
# seconds (default 120) counts as "> TIMEOUT s".
# --short (the test run) times only the machine as it is, with a short bound:
# no real-time threads and no busy loops on a machine others may share.
set -euo pipefail
cd "$(dirname "$0")/.."
source tests/e2e/lib/own_pids.sh
bench=build/default/bench/bench_voice
short=0
[ "${1:-}" = "--short" ] && short=1
limit=${TIMEOUT:-120}
runs=5
[ "$short" = 1 ] && limit=${TIMEOUT:-30} && runs=1
cores=$(nproc)

table() {
  local label=$1
  shift
  for n in 1 2 4 8; do
    local load out
    load=$(cut -d' ' -f1 /proc/loadavg)
    if out=$(timeout "$limit" "$@" "$bench" --threads "$n" --clip-ms 1500 --runs "$runs" --no-stops 2>/dev/null | grep transcribe); then
      echo "$label | $n threads | load $load | ${out#*: }"
    else
      echo "$label | $n threads | load $load | > $limit s"
    fi
  done
}

table "as it is"
[ "$short" = 1 ] && exit 0
if chrt -f 10 true 2>/dev/null; then table "real-time" chrt -f 10; fi
busy=()
trap 'own_kill "${busy[@]}" 2>/dev/null || true' EXIT
for _ in $(seq "$cores"); do
  (while :; do :; done) &
  own_record "$!"
  busy+=($!)
done
sleep 5
table "$cores busy loops"
