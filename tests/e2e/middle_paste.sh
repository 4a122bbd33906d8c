#!/usr/bin/env bash
# A middle click pastes the X primary selection only into the text field under
# the pointer: one on a card of the sidebar leaves the search and the list as
# they are, one on a note's header leaves the focused body as it is; one on
# the search field or the body pastes there. The fields are read from the
# pages through the test build's control channel.
source "$(dirname "$0")/lib/desktop.sh"
program="$BUILD/tests/e2e/tool/velmora_e2e"
skip_without_gtk "middle paste" "$program" "$BUILD/tests/e2e/tool/seed_notes"
start_desktop

new_profile middle-paste
"$BUILD/tests/e2e/tool/seed_notes" "$data" "Ziehung" >/dev/null
spawn_program --control VELMORA_TEST_TRACE=1 VELMORA_TEST_SHOW_PANEL=1

fail() { fail_with_log middle-paste "$@"; }
# field <label> <n>: the text of the page's n-th text field; cards <label>: its number of cards.
field() { page_state "$1" | python3 -c "import json, sys; print(json.load(sys.stdin)['fields'][$2])"; }
cards() { page_state "$1" | python3 -c 'import json, sys; print(json.load(sys.stdin)["cards"])'; }
field_is() { [ "$(field "$1" "$2")" = "$3" ]; }

wait_for 60 settled panel || fail "the panel page did not settle"
wait_for 60 app_shown panel || fail "the panel did not show: $(app_windows | tr '\n' ';')"
wait_for 60 app_shown 'reader-[0-9]+' || fail "the pinned note did not show: $(app_windows | tr '\n' ';')"
read -r _ note_label nx ny _ < <(app_window 'reader-[0-9]+')
wait_for 60 settled "$note_label" || fail "the note page did not settle"
read -r panel _ px py _ < <(app_window panel)

# 1. The sidebar: "zieh" in the search leaves the one card. Keys typed before
# the window manager gives the panel the keyboard go elsewhere, and the web
# view may hand on a key before a click it got first: a click into the search
# field, and the keys once it has the focus.
search_focused() { page_state panel | grep -q '"focus":"input\."'; }
xdotool mousemove $((px + 150)) $((py + 151)) click 1
wait_for 20 active_is "$panel" || fail "the panel did not get the keyboard: $(keyboard)"
wait_for 20 search_focused || fail "the search field did not get the focus: $(page_state panel)"
xdotool type --delay 30 zieh
wait_for 20 field_is panel 0 zieh || fail "the search did not take the typed text: $(page_state panel)"
[ "$(cards panel)" = 1 ] || fail "expected the one card for \"zieh\": $(page_state panel)"

printf XYZ >"$runtime/primary"
desktop_spawn xclip -quiet -selection primary "$runtime/primary" >/dev/null 2>&1
primary_set() { [ "$(xclip -o -selection primary 2>/dev/null)" = XYZ ]; }
wait_for 20 primary_set || fail "the primary selection was not set"

# The first card lies below the search field and the board/archive switch.
xdotool mousemove $((px + 100)) $((py + 265)) click 2
field_is panel 0 zieh || fail "a middle click on a card changed the search: $(page_state panel)"
[ "$(cards panel)" = 1 ] || fail "a middle click on a card changed the list: $(page_state panel)"
# A middle click in the search field itself pastes there, once: the card's click pasted nothing.
xdotool mousemove $((px + 150)) $((py + 151)) click 2
wait_for 20 field_is panel 0 ziehXYZ || fail "the middle clicks left the search at: $(page_state panel)"

# 2. The note: the body has the focus; a middle click on the header, then one in the body.
body="$(field "$note_label" 1)"
xdotool mousemove $((nx + 150)) $((ny + 120)) click 1
focused_body() { page_state "$note_label" | grep -q '"focus":"textarea'; }
wait_for 20 focused_body || fail "a click in the note's body did not focus it: $(page_state "$note_label")"
xdotool mousemove $((nx + 60)) $((ny + 26)) click 2
xdotool mousemove $((nx + 150)) $((ny + 120)) click 2
wait_for 20 field_is "$note_label" 1 "${body}XYZ" || fail "the middle clicks left the note's body at: $(page_state "$note_label")"
field_is "$note_label" 0 Ziehung || fail "the note's title changed: $(page_state "$note_label")"

screenshot middle-paste
own_alive "$app" || fail "velmora exited"
rm -rf "$data" "$config" "$runtime"
echo "middle paste: passed"
