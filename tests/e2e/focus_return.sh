#!/usr/bin/env bash
# When one of our windows in use goes, the one of ours it took the keyboard
# from has it back, on openbox and on xfwm4, with another program's window
# beside (which the window manager would hand it to):
# - a pinned note clicked into, Ctrl+Alt+N, then Escape, and again with
#   Ctrl+Enter after typing: compose goes and the note is the active window;
#   what is typed next lands in the note;
# - the panel shown from the tray and typed in, then settings (and about)
#   from the tray's menu, then Escape: only settings closes, the panel stays
#   and is the active window, and what is typed next lands in its search.
source "$(dirname "$0")/lib/desktop.sh"
program="$BUILD/tests/e2e/tool/velmora_e2e"
skip_without_gtk "focus return" "$program" "$BUILD/tests/e2e/tool/seed_notes" "$BUILD/tests/e2e/tool/xclient" \
  "$BUILD/tests/e2e/tool/xembed_tray"
on_window_managers openbox xfwm4
start_desktop

name="focus-return-$VELMORA_E2E_WM"
new_profile "$name"
"$BUILD/tests/e2e/tool/seed_notes" "$data" Eins >/dev/null
desktop_spawn "$BUILD/tests/e2e/tool/xembed_tray" >"$runtime/xembed"
spawn_program --control VELMORA_TEST_TRACE=1 LANG=C.UTF-8 NO_AT_BRIDGE=1
fail() { fail_with_log "$name" "$@"; }

other_program 100 100 500 400 || fail "the other program's window did not show"
wait_for 60 notes_shown 1 || fail "the pinned note did not show: $(visible)"
read -r note label nx ny _ < <(app_window 'reader-[0-9]+')
wait_for 60 settled "$label" || fail "the note page did not settle"

# shows <label> <text>: one of the window's text fields holds the text.
shows() { page_state "$1" | grep -qF -- "$2"; }

# Compose over the note: closed with Escape, then saved with Ctrl+Enter.
for key in Escape ctrl+Return; do
  xdotool mousemove $((nx + 60)) $((ny + 100)) click 1
  wait_for 30 active_is "$note" || fail "$key: a click did not give the note the focus: $(active)"
  xdotool key ctrl+alt+n
  wait_for 30 app_shown compose || fail "$key: no compose window after Ctrl+Alt+N: $(visible)"
  read -r compose _ < <(app_window compose)
  wait_for 30 active_is "$compose" || fail "$key: compose did not take the focus: $(active)"
  wait_for 30 settled compose || fail "$key: the compose page did not settle"
  [ "$key" = Escape ] || xdotool type --delay 30 "Neue Notiz"
  xdotool key "$key"
  wait_for 30 unmapped "$compose" || fail "$key: compose stayed: $(visible)"
  wait_for 30 active_is "$note" || fail "$key: the note did not get the focus back: $(active)"
  word="back${key//[^a-zA-Z]/}"
  xdotool type --delay 30 "$word"
  wait_for 30 shows "$label" "$word" || fail "$key: what was typed ($word) did not reach the note: $(page_state "$label")"
done

# The panel from the tray, and settings or about over it from the tray's menu.
read -r ix iy _ < <(tray_icon "$runtime/xembed") || fail "the icon did not dock into the tray"
xdotool mousemove "$ix" "$iy" click 1
wait_for 30 app_shown panel || fail "a click on the tray icon did not show the panel: $(visible)"
read -r panel _ < <(app_window panel)
wait_for 60 settled panel || fail "the panel page did not settle"
for item in "settings Down" "about Down Down"; do
  read -r window keys <<<"$item"
  wait_for 30 active_is "$panel" || fail "$window: the panel does not have the focus: $(active)"
  xdotool type --delay 30 "vor$window"
  wait_for 30 shows panel "vor$window" || fail "$window: typing did not reach the panel: $(page_state panel)"
  xdotool key ctrl+a BackSpace
  xdotool click 3
  wait_for 30 tray_menu_open || fail "$window: a right click on the tray icon did not open its menu"
  # The tray's menu: settings, about.
  # shellcheck disable=SC2086
  xdotool key $keys Return
  wait_for 30 app_shown "$window" || fail "no $window window from the tray's menu: $(visible)"
  read -r opened _ < <(app_window "$window")
  wait_for 30 active_is "$opened" || fail "$window did not take the focus: $(active)"
  wait_for 30 settled "$window" || fail "the $window page did not settle"
  xdotool key Escape
  wait_for 30 app_gone "$window" || fail "Escape did not close $window: $(visible)"
  wait_for 30 active_is "$panel" || fail "$window: the panel did not get the focus back: $(active)"
  # Shown a while after: Escape in the window over it does not close it.
  stays_viewable "$panel" 10 || fail "Escape in $window closed the panel too: $(visible)"
  xdotool type --delay 30 "nach$window"
  wait_for 30 shows panel "nach$window" ||
    fail "$window: what was typed next did not reach the panel: $(page_state panel)"
  xdotool key ctrl+a BackSpace
done
screenshot "$name"
rm -rf "$data" "$config" "$runtime"
echo "focus return ($VELMORA_E2E_WM): passed"
