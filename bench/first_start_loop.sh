#!/usr/bin/env bash
# First-start loop: notes.db is lost, the start that makes it anew is killed
# with SIGKILL at a random moment, then the program starts normally. Counts the
# rounds after which an image of the lost notes (a file in `images` older than
# the new database, named by no note: an hour old, or saved a moment before
# notes.db went) is gone.
#
# Each round removes notes.db and its log files, starts the core (the test
# host, which opens the store as the program does) on the data folder, waits
# until the new notes.db appears, kills the core 0 to --window ms later, then
# runs one normal start and looks at the images.
#   bench/first_start_loop.sh [--rounds N] [--window MS]
#   --rounds  rounds in all (default 500)
#   --window  the kill comes 0 to MS milliseconds after notes.db appears (default:
#             the longest of three whole starts measured first, from notes.db
#             appearing to the core's end, so the kills fall all over the start)
#   --short   20 rounds (the test run's check that it works)
# Prints one line a lost round and a summary; exits non-zero when an image was lost.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
host="${VELMORA_BUILD_DIR:-$root/build/default}/tests/host/tool/velmora_test_host"
source "$root/tests/e2e/lib/own_pids.sh"
rounds=500 window=
while [ $# -gt 0 ]; do
  case "$1" in
    --rounds) rounds=$2; shift 2 ;;
    --window) window=$2; shift 2 ;;
    --short) rounds=20; shift ;;
    *) echo "usage: $0 [--rounds N] [--window MS] [--short]" >&2; exit 2 ;;
  esac
done
[ -x "$host" ] || { echo "first-start loop: $host is not built" >&2; exit 1; }

t="$(mktemp -d)"
host_pid=
cleanup() {
  [ -n "$host_pid" ] && own_kill -9 "$host_pid" 2>/dev/null
  rm -rf "$t"
}
trap cleanup EXIT
# Each kill at its moment.
own_signaller
data="$t/data" db="$t/data/notes.db"
mkdir -p "$data/images"
# A fifo opened both ways never has data: `read -t` on it waits without a new process.
mkfifo "$t/idle"
exec 9<>"$t/idle"
pause_ms() { read -r -t "$(printf '%d.%03d' $(($1 / 1000)) $(($1 % 1000)))" -u 9 || true; }

# The lost notes' images: older than any database a round makes.
images=()
for i in 1 2 3; do
  id="$(printf '%08d-0000-4000-8000-%012d' "$i" "$i")"
  images+=("$id.png" "${id}_thumb.webp")
done
put_image() {
  echo "bild" >"$data/images/$1"
  touch -d '1 hour ago' "$data/images/$1"
}
for f in "${images[@]}"; do put_image "$f"; done
# And pictures saved a moment before notes.db went: written anew each round.
fresh=()
for i in 4 5; do
  id="$(printf '%08d-0000-4000-8000-%012d' "$i" "$i")"
  fresh+=("$id.png" "${id}_thumb.webp")
done

# Starts the core on a folder without notes.db and returns once the new file
# appears (bounded: a core that ends without making it is a failure).
start_anew() {
  rm -f "$db" "$db-wal" "$db-shm"
  "$host" --data "$data" </dev/null >/dev/null 2>"$t/first.err" &
  host_pid=$!
  own_record "$host_pid"
  local end=$((SECONDS + 10))
  until [ -e "$db" ] || [ "$SECONDS" -ge "$end" ] || ! own_alive "$host_pid"; do :; done
  [ -e "$db" ] || { echo "the core made no notes.db:" >&2; cat "$t/first.err" >&2; exit 1; }
}

if [ -z "$window" ]; then
  window=1
  for _ in 1 2 3; do
    start_anew
    began=${EPOCHREALTIME/./}
    wait "$host_pid"
    host_pid=
    took=$(((${EPOCHREALTIME/./} - began) / 1000))
    [ "$took" -gt "$window" ] && window=$took
  done
fi

lost=0 killed=0
for n in $(seq "$rounds"); do
  delay=$((RANDOM % (window + 1)))
  for f in "${fresh[@]}"; do echo "bild" >"$data/images/$f"; done
  start_anew
  pause_ms "$delay"
  own_kill -9 "$host_pid" 2>/dev/null || true
  status=0
  wait "$host_pid" 2>/dev/null || status=$?
  host_pid=
  [ "$status" = 137 ] && killed=$((killed + 1))

  if ! echo '{"quit":true}' | "$host" --data "$data" >/dev/null 2>"$t/normal.err"; then
    echo "round $n: the normal start failed:" >&2
    cat "$t/normal.err" >&2
    exit 1
  fi
  missing=()
  for f in "${images[@]}" "${fresh[@]}"; do [ -e "$data/images/$f" ] || missing+=("$f"); done
  if [ "${#missing[@]}" -gt 0 ]; then
    lost=$((lost + 1))
    echo "round $n (kill ${delay} ms after notes.db appeared): ${#missing[@]} of $((${#images[@]} + ${#fresh[@]}))" \
      "image files lost: ${missing[*]}"
    # Put them back for the next round.
    for f in "${missing[@]}"; do put_image "$f"; done
  fi
done

echo "first-start loop: images lost in $lost of $rounds rounds" \
  "($killed starts killed before they ended, kill 0-$window ms after notes.db appeared)"
[ "$lost" = 0 ]
