# Sourced by the desktop tests: an Xvfb display with openbox, ended on exit.
# Sets DISPLAY, BUILD (the build folder, default build/default) and ARTIFACTS
# (screenshots and logs, under the build folder).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)"
BUILD="${VELMORA_BUILD_DIR:-$ROOT/build/default}"
ARTIFACTS="$BUILD/e2e-artifacts"
mkdir -p "$ARTIFACTS"

_desktop_pids=()
_desktop_cleanup() {
  local pid
  for pid in "${_desktop_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${_desktop_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap _desktop_cleanup EXIT

# Runs a process in the background and ends it with the test.
desktop_spawn() {
  "$@" &
  _desktop_pids=("$!" "${_desktop_pids[@]}")
  LAST_PID=$!
}

start_desktop() {
  local fifo display
  fifo="$(mktemp -u)"
  mkfifo "$fifo"
  # The redirection belongs to the background process, which blocks on the
  # fifo until read opens it.
  Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$fifo" &
  _desktop_pids=("$!" "${_desktop_pids[@]}")
  read -r -t 20 display <"$fifo"
  rm -f "$fifo"
  export DISPLAY=":$display"
  export GDK_BACKEND=x11
  desktop_spawn openbox --sm-disable >"$ARTIFACTS/openbox.log" 2>&1
  for _ in $(seq 50); do
    xprop -root _NET_SUPPORTING_WM_CHECK >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  echo "openbox did not start" >&2
  return 1
}

# wait_for <seconds> <command...>: retries the command until it succeeds.
wait_for() {
  local seconds=$1
  shift
  local end=$((SECONDS + seconds))
  until "$@"; do
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.2
  done
}

screenshot() {
  import -window root "$ARTIFACTS/$1.png"
  echo "screenshot: $ARTIFACTS/$1.png"
}
