# Sourced by the desktop tests: an Xvfb display with a window manager (openbox
# unless a test or VELMORA_E2E_WM chooses xfwm4 or i3), ended on exit.
# Sets DISPLAY, BUILD (the build folder, default build/default) and ARTIFACTS
# (screenshots and logs: VELMORA_E2E_ARTIFACTS, so that runs side by side keep
# their own, else e2e-artifacts under the build folder).
set -Eeuo pipefail
# A step that fails outside a check (a probe with no answer read under set -e)
# ends the test; say where, as a failed check does.
trap '[[ "$BASH_SUBSHELL" -eq 0 && $- == *e* ]] && echo "FAILED: no answer at line $LINENO (${FUNCNAME[*]:-main}): $BASH_COMMAND" >&2' ERR
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)"
BUILD="${VELMORA_BUILD_DIR:-$ROOT/build/default}"
ARTIFACTS="${VELMORA_E2E_ARTIFACTS:-$BUILD/e2e-artifacts}"
mkdir -p "$ARTIFACTS"
source "$(dirname "${BASH_SOURCE[0]}")/own_pids.sh"

_desktop_pids=()
_desktop_files=()
_desktop_cleanup() {
  local pid
  # A stopped process (the window manager paused) ends only once it goes on.
  own_kill -TERM -CONT "${_desktop_pids[@]}" 2>/dev/null || true
  # Only ours: a PID now another child of this shell's would be waited for in vain.
  for pid in "${_desktop_pids[@]}"; do ! own_alive "$pid" || wait "$pid" 2>/dev/null || true; done
  rm -f "${_desktop_files[@]}"
}
trap _desktop_cleanup EXIT

# Runs a process in the background and ends it with the test.
desktop_spawn() {
  "$@" &
  own_record "$!"
  _desktop_pids=("$!" "${_desktop_pids[@]}")
  LAST_PID=$!
}

# start_desktop [manager]: openbox, xfwm4 (with its compositor), marco,
# kwin_x11 (both refuse the focus to a window whose user time is older than
# the active window's; kwin needs a session bus) or i3 (with its bar at the
# bottom, and the lines of I3_RULES in its configuration); VELMORA_E2E_WM
# when none is named.
start_desktop() {
  local wm="${1:-${VELMORA_E2E_WM:-openbox}}"
  _start_desktop_once "$wm" && return 0
  # A display that did not come up is no finding of the test: one more try.
  own_kill $_desktop_wm $_desktop_display 2>/dev/null || true
  echo "starting the desktop again" >&2
  _start_desktop_once "$wm"
}
# start_display: a new Xvfb display of the test's own; sets DISPLAY once it
# answers. -noreset: a server that resets as its last client leaves (here the
# check that it answers) refuses the connections made during the reset, such
# as the window manager's, started right after that check.
start_display() {
  local fifo display
  fifo="$(mktemp -u)"
  mkfifo "$fifo"
  # The redirection belongs to the background process, which blocks on the
  # fifo until read opens it.
  Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp -noreset 3>"$fifo" &
  _desktop_display=$!
  own_record "$!"
  _desktop_pids=("$!" "${_desktop_pids[@]}")
  read -r -t 60 display <"$fifo"
  rm -f "$fifo"
  export DISPLAY=":$display"
  export GDK_BACKEND=x11
  # Told in seconds, with what the X sockets looked like, should a new
  # display ever not answer at all.
  if ! wait_for 10 xdpyinfo_answers; then
    echo "display ${DISPLAY} does not answer; X server $(own_alive "$_desktop_display" && echo runs || echo ended):" >&2
    ls -la /tmp/.X11-unix/ /tmp/.X*-lock >&2 2>/dev/null || true
    return 1
  fi
}
_start_desktop_once() {
  local wm=$1 config
  _desktop_wm=
  start_display || return 1
  case "$wm" in
    openbox) desktop_spawn openbox --sm-disable >"$ARTIFACTS/openbox.log" 2>&1 ;;
    xfwm4) desktop_spawn xfwm4 --compositor=on --sm-client-disable >"$ARTIFACTS/xfwm4.log" 2>&1 ;;
    marco) desktop_spawn marco --sm-disable >"$ARTIFACTS/marco.log" 2>&1 ;;
    kwin_x11) desktop_spawn kwin_x11 >"$ARTIFACTS/kwin_x11.log" 2>&1 ;;
    i3)
      # A file of its own: an i3 of a test running at the same time would
      # read one that is being written.
      config="$(mktemp "$ARTIFACTS/i3.XXXXXX.config")"
      _desktop_files+=("$config")
      printf '%s\n' '# i3 config file (v4)' 'font pango:monospace 8' 'bar {' '  status_command i3status' '}' \
        "${I3_RULES:-}" >"$config"
      desktop_spawn i3 -c "$config" >"$ARTIFACTS/i3.log" 2>&1
      ;;
    *)
      echo "unknown window manager $wm" >&2
      return 1
      ;;
  esac
  _desktop_wm=$LAST_PID
  # The work area is the last thing openbox, xfwm4 and marco set up; the tests
  # place windows by it. i3 has none: its bar's window tells it is up; kwin
  # sets it only with a panel, and tells it is up by the active window.
  case "$wm" in
    i3) wait_for 60 i3_bar_shown && return 0 ;;
    kwin_x11) wait_for 60 active_window_set && return 0 ;;
    *) wait_for 60 work_area_set && return 0 ;;
  esac
  # Say why, for a start that fails only now and then.
  echo "$wm did not start on display ${DISPLAY:-none}" \
    "($(own_alive "$_desktop_wm" && echo "it runs" || echo "it ended");" \
    "X server $(own_alive "$_desktop_display" && echo runs || echo ended)); its log ends:" >&2
  tail -n 20 "$ARTIFACTS/$wm.log" >&2 2>/dev/null || true
  return 1
}

# on_window_managers <manager...>: unless VELMORA_E2E_WM names one, runs the
# calling test once on each manager given, each run a process of its own,
# and ends with the first that fails.
on_window_managers() {
  [ -n "${VELMORA_E2E_WM:-}" ] && return 0
  local wm
  for wm in "$@"; do
    echo "--- $wm"
    VELMORA_E2E_WM=$wm bash "$0" || exit 1
  done
  exit 0
}

# pause_window_manager: stops the window manager, as a busy one that has not
# yet taken up what programs ask of it; resume_window_manager lets it go on.
# Stopped while it holds the X server, it would stop every program: it goes
# on and is stopped again until the server answers.
pause_window_manager() {
  local i
  for i in $(seq 20); do
    own_kill -STOP "$_desktop_wm"
    timeout 3 xprop -root _NET_SUPPORTING_WM_CHECK >/dev/null 2>&1 && return 0
    own_kill -CONT "$_desktop_wm"
    sleep 0.1
  done
  return 1
}
resume_window_manager() { own_kill -CONT "$_desktop_wm"; }

xdpyinfo_answers() { xdpyinfo >/dev/null 2>&1; }
work_area_set() { xprop -root _NET_WORKAREA 2>/dev/null | grep -q ' = '; }
active_window_set() { xprop -root _NET_ACTIVE_WINDOW 2>/dev/null | grep -q 'window id'; }
i3_bar_shown() { [ -n "$(find_windows --onlyvisible --class '^i3bar$')" ]; }

# find_windows <xdotool search arguments>: the ids of the matching windows, a
# line each, nothing when none matches; fails when it gets no answer. xdotool
# gives up the whole search when any window on the display goes while it looks
# (BadWindow), which would read as "none": such a search is made again. A
# display out of reach is no answer either.
find_windows() {
  local out try
  for try in $(seq 50); do
    if out="$(xdotool search "$@" 2>&1)"; then
      grep -E '^[0-9]+$' <<<"$out" || true
      return 0
    fi
    # No match ends with 1 and says nothing.
    [ -n "$out" ] || return 0
    [[ "$out" == *"X Error"* ]] || break
    sleep 0.02
  done
  echo "xdotool search $* failed: $out" >&2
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

# "<x> <y> <width> <height>" of a window, nothing once it is gone.
geometry() {
  xwininfo -id "$1" 2>/dev/null | awk '/Absolute upper-left X/ {x = $NF} /Absolute upper-left Y/ {y = $NF}
    /Width:/ {w = $NF} /Height:/ {h = $NF} END {if (h != "") print x, y, w, h}'
}

# The program's web-view windows carry their label as WM_WINDOW_ROLE (panel,
# compose, menu, toast, settings, reader-<n>, ...); its grip, loading and hint
# windows, GTK's menus and tooltips carry none.
# app_windows [label pattern]: "<id> <label> <x> <y> <width> <height>" of each
# shown one whose label matches (an extended regular expression, anchored).
app_windows() {
  local pattern="${1:-.*}" w ws role at
  ws="$(find_windows --onlyvisible --classname '^velmora(_e2e)?$')" || return 1
  for w in $ws; do
    role="$(xprop -id "$w" WM_WINDOW_ROLE 2>/dev/null | sed -n 's/^WM_WINDOW_ROLE(STRING) = "\(.*\)"$/\1/p' || true)"
    [[ -n "$role" && "$role" =~ ^($pattern)$ ]] || continue
    at="$(geometry "$w")"
    [ -n "$at" ] && echo "$w $role $at"
  done
  return 0
}
# app_window <label pattern>: the first such line; fails while there is none.
app_window() {
  local all
  all="$(app_windows "$1")" && [ -n "$all" ] && head -1 <<<"$all"
}
# Whether a window with this label is shown, or none is (both fail without an answer).
app_shown() { app_window "$1" >/dev/null; }
app_gone() {
  local all
  all="$(app_windows "$1")" && [ -z "$all" ]
}
# The shown web-view windows on one line, for a failure's message.
visible() { app_windows | tr '\n' ';'; }

# A window's map state.
viewable() { xwininfo -id "$1" 2>/dev/null | grep -q 'IsViewable'; }
hidden() { ! viewable "$1"; }
# stays_viewable <id> <tenths of a second>: the window stays shown that long.
stays_viewable() {
  local i
  for i in $(seq "$2"); do
    viewable "$1" || return 1
    sleep 0.1
  done
}
# unmapped <id>: the window is there and not shown (no answer is no).
unmapped() { xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsUnMapped'; }
# by_class <instance>: the first window whose WM_CLASS instance is that, shown or not.
by_class() { find_windows --classname "^$1\$" | head -1; }
shown_class() { local w; w="$(by_class "$1")" && [ -n "$w" ] && viewable "$w"; }
# tray_menu_open: the tray icon's menu is open (tray_menu below).
tray_menu_open() { tray_menu >/dev/null; }
# The grip shows once the program's first windows are ready.
grip_shown() { shown_class velmora.edge; }
# has_state <id> <atom>: whether the window's _NET_WM_STATE holds the atom.
has_state() { xprop -id "$1" _NET_WM_STATE 2>/dev/null | grep -qw -- "$2"; }
# active_is <id>: whether the window manager made it the active window (xfwm4
# lists a second window after it).
active_is() { xprop -root _NET_ACTIVE_WINDOW | grep -qiE "$(printf '0x%x' "$1")(,|\$)"; }
# The active window, with its label and class, for a failure's message.
active() {
  local w
  w="$(active_id)"
  echo "$w $(xprop -id "$w" WM_WINDOW_ROLE WM_CLASS 2>/dev/null | tr '\n' ' ')"
}
# The active window's id (0x0 for none).
active_id() { xprop -root _NET_ACTIVE_WINDOW | sed -n 's/.*# \(0x[0-9a-f]*\).*/\1/p'; }
# keyboard: which window has the keyboard, for a failure's message: the
# active window as the window manager set it and X's input focus, each with
# its label and class, and whether the window manager still runs.
keyboard() {
  local f wm=${_desktop_wm:-} state=
  f="$(xdotool getwindowfocus 2>/dev/null || true)"
  [[ "$f" =~ ^[0-9]+$ ]] && f="$(printf '0x%x' "$f")"
  [ -n "$wm" ] && read -r _ _ state _ <"/proc/$wm/stat" 2>/dev/null || true
  case "$state" in
    "") state="has ended" ;;
    T | t) state="is stopped" ;;
    Z) state="has ended" ;;
    *) state="runs" ;;
  esac
  echo "active window $(active | tr -s ' ');" \
    "input focus ${f:-none} $(xprop -id "${f:-0}" WM_WINDOW_ROLE WM_CLASS 2>/dev/null | tr '\n' ' ' | tr -s ' ');" \
    "the window manager ($(cat "/proc/$wm/comm" 2>/dev/null || echo "pid ${wm:-none}")) $state"
}
# notes_shown <n>: at least n note windows are shown.
notes_shown() { [ "$(app_windows 'reader-[0-9]+' | wc -l)" -ge "$1" ]; }
# settled <label>: the window's page reported in the test build's log that it is drawn.
settled() { grep -q "velmora-probe $1 " "$log"; }
# gone <pid>: the process has ended.
gone() { ! own_alive "$1"; }
# window_at "<x> <y> <width> <height>": the id of the program's shown web-view
# window with exactly that geometry; fails while there is none.
window_at() { app_windows | awk -v at="$1" '$3 " " $4 " " $5 " " $6 == at { print $1; found = 1; exit } END { exit !found }'; }

# watch_windows <file>: from now on, each window shown or hidden at the top
# of the display (a managed window's frame, or a window of its own), as the X
# server tells it, goes into the file: one shown only a moment is seen too,
# however late the test looks; fails when the watch does not begin.
# windows_seen <file> reads it: "<shown|hidden> <id> <x> <y> <width>
# <height>" a line, in order.
watch_windows() {
  desktop_spawn stdbuf -oL xev -root -event substructure -event property >"$1" 2>&1
  # It watches once it tells of a change made after it began.
  _watching() { xprop -root -f _VELMORA_WATCH 8s -set _VELMORA_WATCH 1 && grep -q '(_VELMORA_WATCH)' "$1"; }
  wait_for 30 _watching "$1"
}
windows_seen() {
  awk '/^[A-Za-z]+ event,/ { event = $1; synthetic = /synthetic YES/; next }
    match($0, /window 0x[0-9a-f]+/) {
      w = substr($0, RSTART + 7, RLENGTH - 7)
      if (match($0, /\(-?[0-9]+,-?[0-9]+\), width [0-9]+, height [0-9]+/)) {
        g = substr($0, RSTART + 1, RLENGTH - 1)
        gsub(/\)?, (width|height) /, " ", g)
        sub(/,/, " ", g)
        if (event == "CreateNotify" || event == "ConfigureNotify") at[w] = g
      }
      if (event == "MapNotify") print "shown", w, at[w]
      if (event == "UnmapNotify" && !synthetic) print "hidden", w, at[w]
    }' "$1"
}

screenshot() {
  import -window root "$ARTIFACTS/$1.png"
  echo "screenshot: $ARTIFACTS/$1.png"
}

# capture_window <id> <file>: one window's picture. import waits, holding the
# whole display, on a window that went away (a toast that timed out): only a
# shown window is taken, and never for long.
capture_window() {
  case "$(xwininfo -id "$1" 2>/dev/null)" in *IsViewable*) ;; *) return 1 ;; esac
  timeout 10 import -window "$1" "$2" 2>/dev/null
}

# new_profile <name>: fresh, empty folders for the program's data ($data),
# settings ($config) and runtime files ($runtime), and an empty log
# $ARTIFACTS/<name>.log ($log).
new_profile() {
  data="$(mktemp -d)"
  config="$(mktemp -d)"
  runtime="$(mktemp -d)"
  log="$ARTIFACTS/$1.log"
  : >"$log"
}

# spawn_program [--control] [VAR=value...]: starts $program on the profile of
# new_profile with the variables given, its output added to $log; sets $app.
# --control also makes the test build's control channel $runtime/control and
# opens it as descriptor 3.
spawn_program() {
  local control=()
  if [ "${1:-}" = --control ]; then
    shift
    mkfifo "$runtime/control"
    control=(VELMORA_TEST_CONTROL="$runtime/control")
  fi
  desktop_spawn env VELMORA_DATA_DIR="$data" XDG_CONFIG_HOME="$config" XDG_RUNTIME_DIR="$runtime" \
    "${control[@]}" "$@" "$program" >>"$log" 2>&1
  app=$LAST_PID
  if [ ${#control[@]} -gt 0 ]; then
    exec 3<>"$runtime/control"
    _control_pid=$app
  fi
}

# other_program <x> <y> <width> <height>: another program's plain window
# (tool/xclient) there, for the window manager to hand the focus to; sets
# $other to its id once it is shown. Needs the folders of new_profile.
other_program() {
  desktop_spawn "$BUILD/tests/e2e/tool/xclient" window "$@" 336699 >"$runtime/xclient"
  _other_shown() { other="$(head -1 "$runtime/xclient" 2>/dev/null)" && [ -n "$other" ] && viewable "$other"; }
  wait_for 30 _other_shown
}

# hover_down <x> <y from> <y to> <seconds> <condition...>: the pointer goes
# down the column x in 12 px steps, waiting at each stop up to the seconds
# given for the condition; prints the y where it held, fails when none did.
hover_down() {
  local x=$1 from=$2 to=$3 seconds=$4 y
  shift 4
  for ((y = from; y < to; y += 12)); do
    xdotool mousemove "$x" "$y"
    if wait_for "$seconds" "$@"; then
      echo "$y"
      return 0
    fi
  done
  return 1
}

# alt_drag <button> <x> <y> <dx> <dy> <condition...>: the window manager's own
# move (button 1) or resize (button 3) as a hand does it with Alt held: a
# press at (x, y), the pointer moved by (dx, dy) in eight steps, the button let
# go once the condition holds (the window followed); fails when it never did.
alt_drag() {
  local button=$1 x=$2 y=$3 dx=$4 dy=$5 step followed=0
  shift 5
  xdotool mousemove "$x" "$y" keydown alt mousedown "$button"
  for step in 1 2 3 4 5 6 7 8; do
    xdotool mousemove $((x + dx * step / 8)) $((y + dy * step / 8))
    sleep 0.05
  done
  wait_for 30 "$@" && followed=1
  xdotool mouseup "$button" keyup alt
  [ "$followed" = 1 ]
}

# skip_without_gtk <name> <program...>: ends the script as skipped when one of
# the programs is missing (a build without GTK makes none of them).
skip_without_gtk() {
  local name=$1 f
  shift
  for f in "$@"; do
    [ -x "$f" ] && continue
    echo "$name: skipped (built without GTK)"
    exit 0
  done
}

# fail_with_log <screenshot name> <message...>: ends the test as failed,
# showing where the program stands when it still runs, its output ($log),
# and keeping a screenshot <name>-failed.
fail_with_log() {
  local name=$1
  shift
  echo "FAILED: $*"
  program_state
  cat "$log"
  screenshot "$name-failed" || true
  exit 1
}

# program_state [pid]: when the program ($app unless named) still runs, why
# a test may have waited on it in vain: whether its main loop answers (asked
# through the control channel, when descriptor 3 is open on its own; the
# answer lands in $log), the signals pending, blocked and caught,
# process-wide and in each thread, and the stack of every thread.
program_state() {
  local pid="${1:-${app:-}}" seen t
  [ -n "$pid" ] && own_alive "$pid" || return 0
  echo "--- the program ($pid) still runs; its state:"
  if [ "$pid" = "${_control_pid:-}" ] && { true >&3; } 2>/dev/null; then
    seen="$(grep -c '^velmora-memory ' "$log" || true)"
    echo memory >&3
    _loop_answered() { [ "$(grep -c '^velmora-memory ' "$log" || true)" -gt "$seen" ]; }
    if wait_for 5 _loop_answered; then
      echo "its main loop answers (a request on the control channel was answered)"
    else
      echo "its main loop does NOT answer: a request on the control channel got no answer in 5 s"
    fi
  else
    echo "(no control channel to it open: its main loop was not asked)"
  fi
  grep -E '^(State|SigQ|SigPnd|ShdPnd|SigBlk|SigIgn|SigCgt):' "/proc/$pid/status" 2>/dev/null | tr '\n' ' ' || true
  echo
  for t in /proc/"$pid"/task/*; do
    echo "thread ${t##*/} $(cat "$t/comm" 2>/dev/null): $(grep -E '^(State|SigPnd|SigBlk):' "$t/status" 2>/dev/null | tr '\t\n' '  ')"
  done
  echo "--- the stack of each thread:"
  timeout 120 gdb -p "$pid" -batch -nx -ex 'set pagination off' -ex 'thread apply all bt' 2>&1 |
    grep -vE '^\[New LWP|^warning: (Could not find|Unable to find libthread)' || echo "(gdb could not read it)"
  echo "--- end of the program's state"
}

# page_state <label>: what the window's page shows, as the test build reports
# it through the control channel (open as descriptor 3) into $log: one JSON
# object with the selected text, the focused element, its text fields' values,
# the number of note cards, the first card's note id and the number of elements.
page_state() {
  local seen
  seen="$(grep -c "^velmora-page $1 " "$log" || true)"
  echo "$1 page-state" >&3
  _page_answered() { [ "$(grep -c "^velmora-page $1 " "$log" || true)" -gt "$seen" ]; }
  wait_for 20 _page_answered "$1" || return 1
  grep "^velmora-page $1 " "$log" | tail -1 | cut -d' ' -f3-
}

# note_label <id>: the label of the window that shows note <id>, as the test
# build's trace in $log names it (its page's first call asks for the note);
# fails while no page has asked.
note_label() {
  local label
  label="$(grep -o "velmora-trace: call reader-[0-9]* dispatch {\"op\":\"note\",\"args\":{\"id\":$1}" "$log" |
    head -1 | cut -d' ' -f3)" || true
  [ -n "$label" ] && echo "$label"
}
# note_body_focused <label>: the note window's body has the keyboard focus in its page.
note_body_focused() { page_state "$1" | grep -q '"focus":"textarea'; }
# note_body_has <label> <word>: the note's body in its page holds the word.
note_body_has() { page_state "$1" | python3 -c "import json, sys; sys.exit('$2' not in json.load(sys.stdin)['fields'][1])"; }
# type_into_note <label> <keys> [<shown>]: the keys typed at the end of the
# note window's body as a hand does it (the window activated, a click into
# its body, Ctrl+End: the click puts the caret where it lands, the keys),
# until its page shows <shown> (the keys unless given); fails saying where it
# stopped in $typing_failed.
type_into_note() {
  local label=$1 keys=$2 word=${3:-$2} w
  typing_failed=
  read -r w _ < <(app_window "$label") || { typing_failed="note $label is not shown: $(visible)"; return 1; }
  xdotool windowactivate --sync "$w" 2>/dev/null || true
  wait_for 30 active_is "$w" || { typing_failed="note $label did not take the keyboard: $(active)"; return 1; }
  xdotool mousemove --window "$w" 150 130 click 1
  wait_for 20 note_body_focused "$label" ||
    { typing_failed="a click in note $label's body did not focus it: $(page_state "$label")"; return 1; }
  xdotool key ctrl+End
  xdotool type --delay 30 "$keys"
  wait_for 20 note_body_has "$label" "$word" ||
    { typing_failed="note $label's body did not take \"$word\": $(page_state "$label")"; return 1; }
}

# save_calls <label>: the save calls of the note window's page that the
# program received, as the test build's trace in $log has them, one a line.
save_calls() { grep "^velmora-trace: call $1 dispatch {\"op\":\"save\"" "$log" || true; }
# saved_calls <label>: how many of them have been answered.
saved_calls() { grep -cE "^velmora-trace: reply $1 dispatch ok \{\"id\":[0-9]+,\"revision\":[0-9]+\}\$" "$log" || true; }
# last_save_body <label>: the body the last of them sent.
last_save_body() {
  save_calls "$1" | tail -1 |
    python3 -c 'import json, re, sys; print(json.loads(re.search(r"\"body\":(\"(?:[^\"\\]|\\.)*\")", sys.stdin.read())[1]))' 2>/dev/null
}

# hold_whole_words <hold file> <label> <word> [<label> <word>...]: each word
# typed into its note so that the note's next save, held by the test build's
# switch (VELMORA_TEST_HOLD_SAVES, saves wait while the file exists), is the
# first to hold the whole word. The editor saves 180 ms after the last key
# and at the latest 850 ms after a burst's first: a word typed under the hold
# may be cut by its first save, and a page sends no other while that one is
# held. So all but the word's last letter is typed and saved with the hold
# lifted, then the file made and the last letters typed. Fails saying where it
# stopped in $typing_failed.
hold_whole_words() {
  local hold=$1 i label word count
  shift
  local pairs=("$@")
  _saved_with() { [[ "$(last_save_body "$1")" == *"$2"* && "$(save_calls "$1" | wc -l)" -eq "$(saved_calls "$1")" ]]; }
  _saving() { [ "$(save_calls "$1" | wc -l)" -gt "$2" ]; }
  rm -f "$hold"
  for ((i = 0; i < ${#pairs[@]}; i += 2)); do
    label=${pairs[i]} word=${pairs[i + 1]}
    type_into_note "$label" "${word%?}" || return 1
    wait_for 30 _saved_with "$label" "${word%?}" ||
      { typing_failed="note $label did not save \"${word%?}\": $(save_calls "$label" | wc -l) saves, $(saved_calls "$label") answered, the last \"$(last_save_body "$label")\""; return 1; }
  done
  touch "$hold"
  for ((i = 0; i < ${#pairs[@]}; i += 2)); do
    label=${pairs[i]} word=${pairs[i + 1]}
    count="$(save_calls "$label" | wc -l)"
    type_into_note "$label" "${word: -1}" "$word" || return 1
    wait_for 30 _saving "$label" "$count" || { typing_failed="note $label sent no save of \"$word\""; return 1; }
    [[ "$(last_save_body "$label")" == *"$word"* ]] ||
      { typing_failed="note $label's held save is not of \"$word\": \"$(last_save_body "$label")\""; return 1; }
  done
}

# tray_icon <file> [seconds]: "<x> <y> <icon window>" of the program's icon once
# tool/xembed_tray, writing into the file, reports it docked; fails when it
# does not within the seconds (30).
tray_icon() {
  _docked() { grep -q '^docked ' "$1"; }
  wait_for "${2:-30}" _docked "$1" || return 1
  grep '^docked ' "$1" | tail -1 | cut -d' ' -f2-
}

# tray_click <x> <y> <button>: a click on the program's icon in the test's
# XEmbed tray (tool/xembed_tray prints "docked <x> <y> <icon>"); the pointer
# rests on the icon a moment first.
tray_click() {
  xdotool mousemove "$1" "$2"
  sleep 0.3
  xdotool click "$3"
}

# tray_menu: "<x> <y>" of the tray icon's open menu, a popup of the test
# program's own (named after it, where the web-view windows are titled
# "velmora") wider than the 10 px helper GTK keeps; fails while none is open.
tray_menu() {
  local w ws x y width
  ws="$(find_windows --onlyvisible --name '^velmora_e2e$')" || return 1
  for w in $ws; do
    read -r x y width _ < <(geometry "$w") || continue
    if [ "$width" -gt 50 ]; then
      echo "$x $y"
      return 0
    fi
  done
  return 1
}
