#!/usr/bin/env bash
# Runs one desktop test again and again, several side by side, with busy
# loops beside them, each run with a folder of its own for its logs; keeps the
# output of the runs that failed and ends with "N passed, N failed".
#
#   tests/e2e/tool/repeat.sh <test.sh> [--runs N] [--parallel N] [--busy N] [--cores LIST] [--out DIR]
#
# Defaults: 10 runs, 2 at a time, no busy loops, every core (--cores puts the
# runs and the busy loops on those cores alone, as taskset reads them), the
# output under build/default/e2e-repeat/<test>.
set -euo pipefail
root="$(cd "$(dirname "$0")/../../.." && pwd)"
source "$root/tests/e2e/lib/own_pids.sh"
test="$1"
shift
runs=10 parallel=2 busy=0 cores=""
name="$(basename "$test" .sh)"
out="${VELMORA_BUILD_DIR:-$root/build/default}/e2e-repeat/$name"
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs=$2 ;;
    --parallel) parallel=$2 ;;
    --busy) busy=$2 ;;
    --cores) cores=$2 ;;
    --out) out=$2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
  shift 2
done
rm -rf "$out"
mkdir -p "$out"
on_cores=()
[ -z "$cores" ] || on_cores=(taskset -c "$cores")

loops=()
stop() {
  own_kill "${loops[@]}" 2>/dev/null || true
}
trap stop EXIT
for ((i = 0; i < busy; i++)); do
  "${on_cores[@]}" bash -c 'while :; do :; done' &
  own_record "$!"
  loops+=("$!")
done

# run <n>: one run, its output and its artifacts in $out/<n>.
run() {
  local dir="$out/$1" code=0 start=$SECONDS
  mkdir -p "$dir"
  VELMORA_E2E_ARTIFACTS="$dir" "${on_cores[@]}" bash "$test" >"$dir/output" 2>&1 </dev/null || code=$?
  echo "$code $((SECONDS - start))" >"$dir/result"
}

# The busy loops never end, so the next run to end is the one wait -n sees.
pids=()
for ((n = 1; n <= runs; n++)); do
  [ "${#pids[@]}" -lt "$parallel" ] || wait -n || true
  run "$n" &
  own_record "$!"
  pids+=("$!")
  live=()
  for pid in "${pids[@]}"; do own_alive "$pid" && live+=("$pid"); done
  pids=("${live[@]+"${live[@]}"}")
done
for pid in "${pids[@]+"${pids[@]}"}"; do wait "$pid" || true; done

passed=0 failed=0
for ((n = 1; n <= runs; n++)); do
  read -r code seconds <"$out/$n/result"
  if [ "$code" -eq 0 ]; then
    passed=$((passed + 1))
    rm -rf "${out:?}/$n"
  else
    failed=$((failed + 1))
    echo "run $n failed after ${seconds} s (exit $code): $out/$n/output"
    grep -m3 '^FAILED' "$out/$n/output" | sed 's/^/  /' || true
  fi
done
echo "$name: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
