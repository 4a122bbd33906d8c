#!/usr/bin/env bash
# Runs the libFuzzer targets (built by `scripts/build fuzz`), each for a given
# time, starting from the committed seeds and regression inputs in corpus/.
# New inputs go to a work folder, never into corpus/; a crash stops the run
# with its input saved in the work folder (add it to corpus/<target>/ with
# its mend).
#
#   tests/fuzz/run.sh [--time SECONDS] [--work DIR] [target...]
#
# --time: seconds per target (default 30). --work: keep the grown corpora and
# crash inputs there (default: a temporary folder, removed afterwards).
# The first half of a target's time grows inputs slowly from the seeds, as
# libFuzzer does by default; the second half goes on from what the first found
# with any length up to the target's -max_len, which the slow growth would not
# reach in hours.
# Targets: dispatch stage_image image_path layout view (default: all).
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=30
work=""
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --time) seconds="$2"; shift 2 ;;
    --work) work="$2"; shift 2 ;;
    *) targets+=("$1"); shift ;;
  esac
done
[ ${#targets[@]} -gt 0 ] || targets=(dispatch stage_image image_path layout view)
if [ -z "$work" ]; then
  work="$(mktemp -d)"
  trap 'rm -rf "$work"' EXIT
fi

max_len() {
  case "$1" in
    dispatch) echo 8192 ;;
    stage_image) echo 65536 ;;
    *) echo 4096 ;;
  esac
}

# One phase of a target: fuzz_<target> for $2 seconds with the extra flags $3...
phase() {
  local t="$1" time="$2"
  shift 2
  ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}" "build/fuzz/tests/fuzz/fuzz_$t" \
    -max_total_time="$time" -timeout=60 -rss_limit_mb=4096 -max_len="$(max_len "$t")" "$@" \
    -print_final_stats=1 -artifact_prefix="$work/crashes/$t/" \
    "$work/$t" "tests/fuzz/corpus/$t" >>"$work/$t.log" 2>&1
}

status=0
for t in "${targets[@]}"; do
  mkdir -p "$work/$t" "$work/crashes/$t"
  : >"$work/$t.log"
  echo "fuzz $t: ${seconds} s"
  short=$((seconds / 2))
  long=$((seconds - short))
  # (-max_total_time=0 would mean no limit.)
  if ! { [ "$short" -eq 0 ] || phase "$t" "$short"; } || ! phase "$t" "$long" -len_control=0; then
    echo "fuzz $t: FAILED"
    tail -60 "$work/$t.log"
    ls "$work/crashes/$t"
    status=1
  else
    # The totals of both phases, and the longest input the run added.
    awk '/stat::number_of_executed_units/ { runs += $2 } /stat::peak_rss_mb/ { if ($2 > rss) rss = $2 }
         END { printf "stat::number_of_executed_units: %d stat::peak_rss_mb: %d ", runs, rss }' "$work/$t.log"
    longest="$(find "$work/$t" -type f -printf '%s\n' | sort -n | tail -1)"
    echo "longest new input: ${longest:-0} bytes"
  fi
done
exit $status
