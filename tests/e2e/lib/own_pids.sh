# Sourced by the desktop library, the repeat tool and the benchmarks: a script
# signals a process only while it is the one it started. Once a process ended
# and was reaped (by a wait, or by bash itself at any moment) its PID goes to
# a later process of anyone's, on a busy machine within a minute: a signal by
# PID alone may end another test's program, web process or X server.
# own_record remembers a process's parent and start time as it starts;
# own_alive and own_kill check both (own_kill up to the signal itself).
_own_signal="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/own_signal.py"
declare -gA _own_pids=()

# _own_stat <pid>: the fields of /proc/<pid>/stat from the state on, into
# _own_f ([0] state, [1] parent, [19] start time); the name before them may
# hold spaces and parentheses. Fails when there is no such process.
_own_stat() {
  local line
  [ -n "$1" ] && { read -r line <"/proc/$1/stat"; } 2>/dev/null || return 1
  read -ra _own_f <<<"${line##*)}"
}

# own_record <pid> [parent]: the process this shell just started ($!) is
# ours; with a parent, a process that one of ours started (see own_children).
own_record() {
  local parent="${2:-$BASHPID}"
  _own_pids[$1]=none:none
  if _own_stat "$1" && [ "${_own_f[1]}" = "$parent" ]; then _own_pids[$1]="$parent:${_own_f[19]}"; fi
}

# own_alive <pid>: the process is ours and has not ended.
own_alive() {
  _own_stat "$1" && [ "${_own_f[0]}" != Z ] && [ "${_own_f[1]}:${_own_f[19]}" = "${_own_pids[$1]-}" ]
}

# own_children <pid> <pattern>: the processes that our process <pid> started
# whose command line matches (pgrep -f), recorded as ours as they are now;
# their ids, space-separated, in $FOUND_PIDS.
own_children() {
  local found=() p
  FOUND_PIDS=
  own_alive "$1" || return 0
  mapfile -t found < <(pgrep -P "$1" -f "$2" || true)
  for p in "${found[@]}"; do own_record "$p" "$1"; done
  FOUND_PIDS="${found[*]}"
}

# own_kill [-<signal>...] <pid>...: the signals (TERM unless named), in
# order, to each process that is still ours; one that is not (it ended, or
# its PID is another's now) is skipped and named, and own_kill fails, as kill
# does for a process that has gone.
own_kill() {
  local sigs=() pids=() pid reply
  while [[ "${1:-}" == -* ]]; do
    sigs+=("$1")
    shift
  done
  for pid in "$@"; do [ -z "$pid" ] || pids+=("$pid:${_own_pids[$pid]:-none:none}"); done
  [ ${#pids[@]} -gt 0 ] || return 0
  # A failure is the caller's: a failed check names its line.
  if [ "${_own_signaller_shell:-}" != "$BASHPID" ]; then
    "$_own_signal" "${sigs[@]}" "${pids[@]}" || return 1
  else
    echo "${sigs[*]} ${pids[*]}" >&"${_own_signaller[1]}"
    read -r reply <&"${_own_signaller[0]}"
    [ -z "$reply" ] || { echo "$reply" >&2; return 1; }
  fi
}

# own_signaller: own_kill in this shell (not in its subshells) hands its
# signals to one signaller started now, for signals whose moment counts: each
# goes out at once, where starting one for each takes tens of milliseconds.
own_signaller() {
  coproc _own_signaller { exec "$_own_signal" --serve; }
  _own_signaller_shell=$BASHPID
}
