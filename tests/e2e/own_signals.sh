#!/usr/bin/env bash
# The desktop library's clean-up signals only processes the test started that
# are still its own. In a PID namespace of its own, a test's script starts a
# process with desktop_spawn and waits for it; then another process takes its
# PID (ns_last_pid set just below it) and the script ends: its clean-up must
# end the script's live process and leave that one alone, whether it is
# - another program's (a process of another shell), or
# - a later process of the test's own shell (its parent the same, its start
#   time not).
# No display: the clean-up needs none.
set -euo pipefail
if [ "${1:-}" != --inside ]; then
  # Root may make a PID namespace; others where user namespaces are allowed.
  for as in "" --map-root-user; do
    if unshare $as --pid --fork --mount-proc true 2>/dev/null; then
      exec unshare $as --pid --fork --mount-proc bash "$0" --inside
    fi
  done
  echo "own signals: skipped (no PID namespace of its own allowed here)"
  exit 0
fi

# This shell is the namespace's first process: every other process in it ends
# with it.
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/lib/own_pids.sh"
t="$(mktemp -d)"
trap 'rm -rf "$t"' EXIT
mkfifo "$t/up" "$t/down"
exec 4<>"$t/up" 5<>"$t/down"
fail() {
  echo "FAILED: $*"
  exit 1
}

# The test's script: tells the PID of the process it started and waited for,
# starts a process of its own when told to (and tells its PID), then ends;
# its own_kill hands the signals to a signaller when told to.
script='
source "$1"
[ -z "$2" ] || own_signaller
desktop_spawn sleep 300
desktop_spawn true
wait "$LAST_PID"
echo "$LAST_PID" >&4
read -r what <&5
if [ "$what" = start ]; then
  sleep 300 &
  echo "$!" >&4
  read -r _ <&5
fi
'

# start_time <pid>: field 22 of its /proc/<pid>/stat, empty once it has ended.
start_time() { _own_stat "$1" && [ "${_own_f[0]}" != Z ] && echo "${_own_f[19]}"; }

for how in "" " through its signaller"; do
  for taker in "another program" "the test's own shell"; do
    bash -c "$script" script "$here/lib/desktop.sh" "$how" >"$t/output" 2>&1 &
    own_record "$!"
    test_script=$!
    read -r -t 30 pid <&4 || fail "the test's script did not start: $(cat "$t/output")"
    [ ! -e "/proc/$pid" ] || fail "the process the script waited for was not reaped"
    # Start times count in ticks of 10 ms; a PID comes round again far later.
    sleep 0.05
    # The next process started in the namespace takes that PID.
    if ! echo $((pid - 1)) >/proc/sys/kernel/ns_last_pid; then
      echo "own signals: skipped (the next PID cannot be chosen here)"
      exit 0
    fi
    if [ "$taker" = "another program" ]; then
      sleep 300 &
      took=$!
    else
      echo start >&5
      read -r -t 30 took <&4 || fail "the test's script did not start its later process"
    fi
    [ "$took" = "$pid" ] || fail "$taker's process took PID $took, not $pid"
    started="$(start_time "$took")" || fail "$taker's process ended at once"
    # Until it runs the program, the new process is a shell's copy.
    _is_sleep() { [ "$(cat "/proc/$took/comm" 2>/dev/null)" = sleep ]; }
    for _ in $(seq 100); do _is_sleep && break; sleep 0.01; done
    echo end >&5

    _ended() { ! own_alive "$test_script"; }
    for _ in $(seq 300); do _ended && break; sleep 0.1; done
    _ended || fail "the test's script$how did not end once $taker had the PID (its live process not ended?): $(cat "$t/output")"
    # A signal sent takes a moment.
    sleep 0.3
    if [ "$(start_time "$took")" != "$started" ]; then
      code=""
      [ "$taker" != "another program" ] || { wait "$took" || code=" (status $?)"; }
      fail "the clean-up$how ended $taker's process, which had taken the PID of a process the test had waited for$code"
    fi
    echo "$taker's process with the PID of the test's reaped one: left alone by the clean-up$how"
  done
done
echo "own signals: passed"
