#!/usr/bin/env bash
# The keyboard comes with a window the user calls up while working in another
# program, on window managers that refuse the focus to a window whose user
# time is older than the active window's (kwin_x11, marco, xfwm4): with
# another program's window clicked into, and with a note clicked into,
# - Ctrl+Alt+N: compose is the active window and what is typed right after
#   lands in it;
# - the tray host's Activate (which carries no time): the panel is the active
#   window and what is typed lands in its search;
# several rounds in a row, and the other program is never sent a key.
source "$(dirname "$0")/lib/desktop.sh"
program="$BUILD/tests/e2e/tool/velmora_e2e"
skip_without_gtk "call up" "$program" "$BUILD/tests/e2e/tool/seed_notes" "$BUILD/tests/e2e/tool/xclient"
host="$ROOT/tests/e2e/sni_host.py"
on_window_managers kwin_x11 marco xfwm4
# A session bus of its own for each window manager, for the tray's host and
# what the window manager starts on it.
if [ -z "${VELMORA_PRIVATE_BUS:-}" ]; then
  VELMORA_PRIVATE_BUS=1 exec dbus-run-session -- bash ${VELMORA_TRACE_TEST:+-x} "$0" "$@"
fi
start_desktop

name="call-up-$VELMORA_E2E_WM"
new_profile "$name"
"$BUILD/tests/e2e/tool/seed_notes" "$data" Eins >/dev/null
desktop_spawn "$host" serve "$runtime/sni" 2>>"$log"
spawn_program --control VELMORA_TEST_TRACE=1 LANG=C.UTF-8 NO_AT_BRIDGE=1
fail() { fail_with_log "$name" "$@"; }
registered() { [ -s "$runtime/sni" ]; }
# shows <label> <text>: one of the window's text fields holds the text.
shows() { page_state "$1" | grep -qF -- "$2"; }
# The keys the other program was sent, but for the shortcut's modifiers,
# which it sees pressed before the grabbed key.
other_keys() { grep '^key ' "$runtime/xclient" | grep -cvE '^key (Control|Alt|Shift)_[LR]$' || true; }

other_program 100 100 500 400 || fail "the other program's window did not show"
wait_for 60 notes_shown 1 || fail "the pinned note did not show: $(visible)"
read -r note label nx ny _ < <(app_window 'reader-[0-9]+')
wait_for 60 settled "$label" || fail "the note page did not settle"
wait_for 30 registered || fail "the tray icon never registered with the host"

# click_into <other|note>: the user works in that window.
click_into() {
  if [ "$1" = other ]; then
    xdotool mousemove 350 250 click 1
    wait_for 30 active_is "$other" || fail "a click did not make the other program active: $(active)"
  else
    xdotool mousemove $((nx + 60)) $((ny + 100)) click 1
    wait_for 30 active_is "$note" || fail "a click did not make the note active: $(active)"
  fi
}

shown_as() { called="$(app_window "$1" | cut -d' ' -f1)" && [ -n "$called" ]; }
# call_up <label> <word> <action...>: the user, working in $from, calls the
# window up and types at once; it is the active window and the text lands in
# it. Sets $called to the window.
call_up() {
  local label=$1 word=$2
  shift 2
  click_into "$from"
  "$@"
  wait_for 30 shown_as "$label" || fail "$what: no $label window after $*: $(visible)"
  wait_for 30 active_is "$called" || fail "$what: $label is shown without the keyboard: $(active)"
  wait_for 60 settled "$label" || fail "$what: the $label page did not settle"
  xdotool type --delay 30 "$word"
  wait_for 30 shows "$label" "$word" || fail "$what: what was typed ($word) is not in $label: $(page_state "$label")"
  xdotool key ctrl+a BackSpace
}

for round in 1 2 3 4; do
  for from in other note; do
    what="$from, round $round"
    keys="$(other_keys)"
    call_up compose "neu$from$round" xdotool key ctrl+alt+n
    xdotool key Escape
    wait_for 30 unmapped "$called" || fail "$what: Escape did not close compose: $(visible)"
    call_up panel "such$from$round" "$host" activate "$runtime/sni"
    "$host" activate "$runtime/sni"
    wait_for 30 app_gone panel || fail "$what: the tray's Activate did not hide the panel: $(visible)"
    [ "$(other_keys)" = "$keys" ] || fail "$what: the other program was sent keys: $(tail -5 "$runtime/xclient")"
    shows "$label" Eins || fail "$what: the note lost its text: $(page_state "$label")"
  done
done
screenshot "$name"
rm -rf "$data" "$config" "$runtime"
echo "call up ($VELMORA_E2E_WM): passed"
