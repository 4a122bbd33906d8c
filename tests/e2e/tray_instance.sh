#!/usr/bin/env bash
# The real program as a desktop program, on a private session bus:
# - without a StatusNotifierItem host its icon sits in an XEmbed tray
#   (tool/xembed_tray.cpp), where left clicks show and hide the panel and a
#   right click opens the menu; it moves to a host that comes later
#   (tests/e2e/sni_host.py): Activate shows and hides the panel, the menu
#   opens settings and about, is relabelled on a language change, and "quit"
#   ends the program once the note editors have saved; Escape closes about
#   and then settings, which has the focus back once about is gone;
# - the panel shown by the tray or a second start takes the keyboard to its
#   search field, also when a button in it had the focus before;
# - a second start exits at once and shows the running copy's panel; a copy
#   on another data folder runs beside it, also without a session bus, and a
#   copy killed outright does not stop the next start; where the data folder
#   cannot be locked, a second start under another way of writing the folder
#   still finds the copy on it;
# - the autostart entry: an old entry is rewritten at start, the setting
#   writes and removes it, a copy on its own data folder never touches it;
# - "website" opens the page with the desktop's handler; "print" shows the
#   print dialog over the page and prints it.
if [ -z "${VELMORA_PRIVATE_BUS:-}" ]; then
  VELMORA_PRIVATE_BUS=1 exec dbus-run-session -- bash ${VELMORA_TRACE_TEST:+-x} "$0" "$@"
fi
source "$(dirname "$0")/lib/desktop.sh"
program="$BUILD/tests/e2e/tool/velmora_e2e"
skip_without_gtk "tray and instance" "$program"
program="$(realpath "$program")"
host="$ROOT/tests/e2e/sni_host.py"
start_desktop

t="$(mktemp -d)"
export HOME="$t/home" XDG_RUNTIME_DIR="$t/run" XDG_CONFIG_HOME="$t/config" XDG_DATA_HOME="$t/data"
export LANG=C.UTF-8 NO_AT_BRIDGE=1 VELMORA_TEST_TRACE=1
unset VELMORA_DATA_DIR APPDATA LC_ALL LC_MESSAGES
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME/autostart" "$XDG_DATA_HOME/applications"
chmod 700 "$XDG_RUNTIME_DIR"
cd "$t"
log="$ARTIFACTS/tray-instance.log"
: >"$log"

fail() {
  echo "FAILED: $*"
  program_state
  grep -v '^velmora-trace: reply' "$log" | tail -40 || true
  screenshot tray-instance-failed || true
  exit 1
}

# The desktop's web browser for this test: it notes what it was given.
cat >"$t/browser" <<EOF
#!/bin/sh
printf '%s\n' "\$1" >>"$t/opened"
EOF
chmod +x "$t/browser"
cat >"$XDG_DATA_HOME/applications/velmora-test-browser.desktop" <<EOF
[Desktop Entry]
Type=Application
Name=Test browser
Exec=$t/browser %u
MimeType=x-scheme-handler/https;
EOF
printf '[Default Applications]\nx-scheme-handler/https=velmora-test-browser.desktop\n' >"$XDG_CONFIG_HOME/mimeapps.list"

# An entry of an earlier version: the program's path alone.
entry="$XDG_CONFIG_HOME/autostart/velmora.desktop"
printf '[Desktop Entry]\nType=Application\nName=velmora\nExec=%s\n' "$program" >"$entry"
current_exec="Exec=\"$program\" --autostart"

# One pinned note in the default data folder.
"$BUILD/tests/e2e/tool/seed_notes" "$XDG_DATA_HOME/velmora" Eins >/dev/null

# "<label> x y width height" of every shown window of the program, sorted.
shown_labels() { app_windows | cut -d' ' -f2- | sort; }
visible_list() { shown_labels | tr '\n' ';'; }
# has_size <label> <width> <height>: that window is shown at that size.
has_size() { app_windows "$1" | awk -v s="$2 $3" '{ if ($5 " " $6 == s) found = 1 } END { exit !found }'; }
no_window() { app_gone "$1"; }
# The panel: the tall window at the screen's right edge.
panel_shown() { app_windows panel | awk '{ if ($5 == 300 && $6 > 600) found = 1 } END { exit !found }'; }
panel_hidden() { app_gone panel; }
entry_is_current() { grep -qxF "$current_exec" "$entry"; }
registered() { [ -s "$t/sni" ]; }
menu_is() { [ "$("$host" menu "$t/sni" 2>/dev/null)" = "$1" ]; }
opened() { grep -qxF "https://velmora.app/" "$t/opened" 2>/dev/null; }
# The print dialog, in $dialog.
dialog_shown() {
  dialog="$(find_windows --onlyvisible --name '^Print$' | head -1)"
  [ -n "$dialog" ]
}
no_dialog() { ! dialog_shown; }
# A window's page calls an op, as its own code would.
send() { echo "$1 $2 $3" >"$t/control"; }
# start_again <what> <copy> <command...>: a start that finds the running
# copy (its pid given) and ends; $code is its status. One that has not ended
# in 60 s fails the test with its own state and log (its error stream, kept
# apart until it ended, then added to $log).
start_again() {
  local what=$1 copy=$2 pid
  shift 2
  desktop_spawn "$@" 2>"$t/again.log"
  pid=$LAST_PID
  wait_for 60 gone "$pid" ||
    app=$pid log="$t/again.log" fail "$what did not end in 60 s (the copy on its folder, $copy, $(gone "$copy" && echo "has ended" || echo runs))"
  code=0
  wait "$pid" || code=$?
  cat "$t/again.log" >>"$log"
}

# An XEmbed tray, and no StatusNotifierItem host yet.
desktop_spawn "$BUILD/tests/e2e/tool/xembed_tray" >"$t/xembed"
mkfifo "$t/control"
VELMORA_TEST_CONTROL="$t/control" desktop_spawn "$program" 2>>"$log"
app=$LAST_PID

# The program runs, the pinned note shows, the old autostart entry gets its argument.
note_shown() { has_size 'reader-[0-9]+' 320 235; }
wait_for 60 note_shown || fail "expected the pinned note's window, got: $(visible_list)"
own_alive "$app" || fail "velmora ended without a tray host"
wait_for 30 entry_is_current || fail "the old autostart entry was not rewritten: $(cat "$entry")"
note_window="$(app_windows 'reader-[0-9]+' | awk '$5 == 320 && $6 == 235 { print $3, $4, $5, $6 }' | head -1)"

# The icon in the XEmbed tray: left clicks toggle the panel, a right click opens the menu.
read -r ix iy icon < <(tray_icon "$t/xembed") || fail "the icon did not dock into the XEmbed tray"
click_icon() { tray_click "$ix" "$iy" "$1"; }
menu_closed() { ! tray_menu_open; }
click_icon 1
wait_for 30 panel_shown || fail "a left click on the tray icon did not show the panel: $(visible_list)"
# The panel stays with the pointer away from it (a moment, to see it does),
# and a right click opens the menu beside it.
sleep 1
panel_shown || fail "the panel closed by itself with the pointer at the tray"
click_icon 3
wait_for 30 tray_menu_open || fail "a right click did not open the menu"
screenshot tray-instance-xembed-menu
xdotool key Escape
wait_for 30 menu_closed || fail "the menu stayed open"
panel_shown || fail "the right click closed the panel"
click_icon 1
wait_for 30 panel_hidden || fail "a second left click did not hide the panel"
icon_docked() { xwininfo -id "$icon" 2>/dev/null | grep -q 'Map State: IsViewable'; }
icon_docked || fail "the XEmbed icon is not shown"

# A host appears: the item registers itself with its icon and menu.
desktop_spawn "$host" serve "$t/sni" 2>>"$log"
wait_for 30 registered || fail "the item never registered with the host"
icon_gone() { ! icon_docked; }
wait_for 30 icon_gone || fail "the XEmbed icon stayed beside the StatusNotifierItem"
props="$("$host" props "$t/sni")"
[ "$props" = '{"id": "velmora", "title": "velmora", "tooltip": "velmora", "menu": "/MenuBar", "item_is_menu": false, "icons": [[16, 16, 1024]]}' ] ||
  fail "item properties: $props"
menu='[[2, "Settings", "standard"], [3, "About velmora", "standard"], [4, "", "separator"], [5, "Quit", "standard"]]'
menu_is "$menu" || fail "menu: $("$host" menu "$t/sni")"

# typed_into_panel <text>: the panel shown by the tray or a second start has
# the keyboard: what is typed lands in its search field, which asks for the
# list with it.
panel_active() {
  local id
  read -r id _ < <(app_window panel) || return 1
  active_is "$id"
}
searched() { grep -q "^velmora-trace: call panel dispatch .*\"query\":\"$1\"" "$log"; }
typed_into_panel() {
  wait_for 30 panel_active || fail "the panel did not take the focus: $(xprop -root _NET_ACTIVE_WINDOW)"
  xdotool type --delay 50 "$1"
  wait_for 30 searched "$1" || fail "what was typed ($1) did not reach the panel's search field"
  xdotool key ctrl+a BackSpace
}

# Left clicks toggle the panel.
"$host" activate "$t/sni"
wait_for 30 panel_shown || fail "the first click did not show the panel: $(visible_list)"
typed_into_panel trayword
screenshot tray-instance-panel
"$host" activate "$t/sni"
wait_for 30 panel_hidden || fail "the second click did not hide the panel: $(visible_list)"
# A button that had the focus when the panel went away does not keep the
# keyboard: shown again, the panel types into its search field.
"$host" activate "$t/sni"
wait_for 30 panel_shown || fail "the third click did not show the panel: $(visible_list)"
typed_into_panel traytab
xdotool key Tab
"$host" activate "$t/sni"
wait_for 30 panel_hidden || fail "the fourth click did not hide the panel: $(visible_list)"
"$host" activate "$t/sni"
wait_for 30 panel_shown || fail "the fifth click did not show the panel: $(visible_list)"
typed_into_panel trayagain
"$host" activate "$t/sni"
wait_for 30 panel_hidden || fail "the sixth click did not hide the panel: $(visible_list)"

# A second start, with any arguments, shows the running copy's panel and ends.
start_again "the second start" "$app" "$program" --autostart
[ "$code" -eq 0 ] || fail "the second start ended with $code"
wait_for 30 panel_shown || fail "the second start did not show the panel"
typed_into_panel startword
"$host" activate "$t/sni"
wait_for 30 panel_hidden || fail "the panel stayed after a click"

# The menu opens settings and about.
"$host" click "$t/sni" "Settings"
wait_for 30 has_size settings 448 600 || fail "no settings window: $(visible_list)"
"$host" click "$t/sni" "About velmora"
wait_for 30 has_size about 440 350 || fail "no about window: $(visible_list)"
screenshot tray-instance-windows

# "website" from the about window goes to the desktop's browser.
send about website '{}'
wait_for 30 opened || fail "the web site was not opened: $(cat "$t/opened" 2>/dev/null)"

# A language change relabels the menu.
send settings setting '{"key":"language","value":"fr"}'
menu_fr='[[2, "Paramètres", "standard"], [3, "À propos de velmora", "standard"], [4, "", "separator"], [5, "Quitter", "standard"]]'
wait_for 30 menu_is "$menu_fr" || fail "menu after the language change: $("$host" menu "$t/sni")"

# The autostart setting removes and writes the entry.
send settings setting '{"key":"autostart","value":0}'
wait_for 30 test ! -e "$entry" || fail "the entry stayed with autostart off"
send settings setting '{"key":"autostart","value":1}'
wait_for 30 test -e "$entry" || fail "no entry with autostart on"
entry_is_current || fail "the new entry: $(cat "$entry")"
# Escape closes about, and the focus goes back to settings, which a second
# Escape closes.
label_active() {
  local id
  read -r id _ < <(app_window "$1") || return 1
  active_is "$id"
}
wait_for 30 label_active about || fail "about is not the active window: $(xprop -root _NET_ACTIVE_WINDOW)"
xdotool key Escape
wait_for 30 no_window about || fail "Escape did not close about: $(visible_list)"
wait_for 30 label_active settings || fail "settings did not get the focus back: $(xprop -root _NET_ACTIVE_WINDOW)"
xdotool key Escape
wait_for 30 no_window settings || fail "a second Escape did not close settings: $(visible_list)"

# Another data folder runs beside it, here without a session bus, and leaves
# the autostart entry alone.
other="$t/other"
mkfifo "$t/control-other"
before="$(cat "$entry")"
desktop_spawn env -u DBUS_SESSION_BUS_ADDRESS VELMORA_DATA_DIR="$other" VELMORA_TEST_CONTROL="$t/control-other" \
  "$program" 2>"$t/other.log"
second=$LAST_PID
# A copy runs once its sidebar's page has answered "ready".
runs() { grep -q '^velmora-trace: reply panel dispatch ok null$' "$1" && own_alive "$2"; }
wait_for 60 runs "$t/other.log" "$second" || fail "a copy on another data folder did not run: $(tail -5 "$t/other.log")"
echo 'panel setting {"key":"autostart","value":0}' >"$t/control-other"
# The setting's call, then an answer to the sidebar after it.
answered() { awk '/^velmora-trace: call panel dispatch .*"autostart"/ { called = 1; next } called && /^velmora-trace: reply panel dispatch / { found = 1 } END { exit !found }' "$1"; }
wait_for 30 answered "$t/other.log" || fail "the copy on another data folder did not answer the setting"
[ "$(cat "$entry")" = "$before" ] || fail "a copy on its own data folder changed the autostart entry"
# Killed outright, it leaves its lock and socket; the next start runs anyway.
own_kill -9 "$second"
wait "$second" 2>/dev/null || true
desktop_spawn env -u DBUS_SESSION_BUS_ADDRESS VELMORA_DATA_DIR="$other" "$program" 2>"$t/other-again.log"
second=$LAST_PID
wait_for 60 runs "$t/other-again.log" "$second" || fail "the start after a killed copy did not run: $(tail -5 "$t/other-again.log")"
start_again "a second start on the other data folder" "$second" env -u DBUS_SESSION_BUS_ADDRESS VELMORA_DATA_DIR="$other" "$program"
[ "$code" -eq 0 ] || fail "a second start on the other data folder ended with $code"
own_kill "$second"
wait "$second" 2>/dev/null || true
own_alive "$app" || fail "the first copy ended"

# Where the data folder cannot be locked, a later start under any way of
# writing the folder still finds the copy on it: it shows that copy's panel
# and ends.
nolocks="$BUILD/tests/e2e/tool/no_folder_locks.so"
ln -s other "$t/other-link"
mkfifo "$t/control-unlocked"
desktop_spawn env -u DBUS_SESSION_BUS_ADDRESS LD_PRELOAD="$nolocks" VELMORA_DATA_DIR="$other" \
  VELMORA_TEST_CONTROL="$t/control-unlocked" "$program" 2>"$t/other-unlocked.log"
second=$LAST_PID
wait_for 60 runs "$t/other-unlocked.log" "$second" || fail "a copy on a folder without locks did not run: $(tail -5 "$t/other-unlocked.log")"
grep -qF "velmora: cannot lock the data folder $other: No locks available" "$t/other-unlocked.log" ||
  fail "the data folder's lock did not fail: $(head -5 "$t/other-unlocked.log")"
for spelling in "$other/" "$t/./other" other "$t/other-link"; do
  echo 'panel panel {"show":false}' >"$t/control-unlocked"
  wait_for 30 panel_hidden || fail "the panel of the copy on a folder without locks stayed"
  start_again "a second start on $spelling" "$second" env -u DBUS_SESSION_BUS_ADDRESS LD_PRELOAD="$nolocks" VELMORA_DATA_DIR="$spelling" "$program"
  [ "$code" -eq 0 ] || fail "a second start on $spelling beside a copy whose folder cannot be locked ended with $code"
  wait_for 30 panel_shown || fail "a second start on $spelling did not show the panel"
done
own_kill "$second"
wait "$second" 2>/dev/null || true
own_alive "$app" || fail "the first copy ended"

# Printing: the print preview lays out the note's paper and asks for the
# print dialog over its page; cancelled, then printed to a file.
send reader-0 share '{"id":1,"action":"print"}'
wait_for 60 dialog_shown || fail "no print dialog: $(visible_list)"
wait_for 30 has_size preview 620 460 || fail "no print preview under the dialog: $(visible_list)"
screenshot tray-instance-print
# The keyboard goes to the dialog; keys it takes before it is ready are sent again.
cancelled() {
  no_dialog && return 0
  xdotool windowfocus --sync "$dialog" key Escape 2>/dev/null || true
  sleep 1
  no_dialog
}
wait_for 30 cancelled || fail "the print dialog stayed"
send reader-0 share '{"id":1,"action":"print"}'
wait_for 60 dialog_shown || fail "no print dialog the second time"
# "Print to File" (the only printer here), then Print: the file goes to the working folder.
printed() { head -c 4 "$t/output.pdf" 2>/dev/null | grep -q '%PDF'; }
print_to_file() {
  printed && return 0
  if dialog_shown; then
    xdotool windowfocus --sync "$dialog" key Down 2>/dev/null || true
    xdotool key Return
  fi
  sleep 1
  printed
}
wait_for 60 print_to_file || fail "nothing printed to $t/output.pdf"
send preview drop '{}'
wait_for 30 no_window preview || fail "the print preview stayed"

# Typed into the note, then "quit": the editor saves before the program ends.
read -r nx ny _ _ <<<"$note_window"
# The body's first line, below the title.
xdotool mousemove $((nx + 40)) $((ny + 101)) click 1
sleep 0.3
xdotool key End
xdotool type --delay 20 " Hallo"
"$host" click "$t/sni" "Quitter"
wait_for 60 gone "$app" || fail "quit did not end the program"
set +e
wait "$app"
code=$?
set -e
[ "$code" -eq 0 ] || fail "quit ended the program with $code"
body="$(/usr/bin/python3 -c 'import sqlite3, sys; print(sqlite3.connect(sys.argv[1]).execute("select body from notes").fetchone()[0])' \
  "$XDG_DATA_HOME/velmora/notes.db")"
[[ "$body" == *Hallo* ]] || fail "the note's text was not saved on quit: $body"

cd /
rm -rf "$t"
echo "tray and instance: passed"
