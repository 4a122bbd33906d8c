#!/usr/bin/env bash
# A draft's card in the sidebar: hovering it shows the draft in a preview
# window; clicking it opens the draft in compose, and the preview goes, so
# compose is the top window and its text is not drawn over by the preview.
source "$(dirname "$0")/lib/desktop.sh"
program="$BUILD/tests/e2e/tool/velmora_e2e"
skip_without_gtk "draft card" "$program"
start_desktop

new_profile draft-card
id="$("$BUILD/tests/e2e/tool/seed_notes" --unpinned "$data" "Entwurf Einkauf")"
sqlite3 "$data/notes.db" "UPDATE notes SET draft = 1 WHERE id = $id"
spawn_program VELMORA_TEST_TRACE=1 VELMORA_TEST_SHOW_PANEL=1

fail() { fail_with_log draft-card "$@"; }
# A window's picture is more than one flat colour once its page was drawn.
spread() { convert "$1" -colorspace gray -format '%[fx:standard_deviation]' info: 2>/dev/null || echo 0; }
looks_drawn() {
  capture_window "$1" "$ARTIFACTS/$2.png" && awk -v s="$(spread "$ARTIFACTS/$2.png")" 'BEGIN { exit !(s > 0.02) }'
}

wait_for 60 app_shown panel || fail "the panel did not show: $(visible)"
read -r _ _ px py pw ph < <(app_window panel)
wait_for 60 settled panel || fail "the panel page did not settle"

# The card is the list's only one: the pointer goes down the panel's middle
# until its preview shows.
preview_shown() { app_shown 'reader-[0-9]+'; }
hover_down $((px + pw / 2)) $((py + 60)) $((py + ph - 20)) 2 preview_shown >/dev/null ||
  fail "no hover preview over the panel's cards: $(visible)"
read -r preview _ < <(app_window 'reader-[0-9]+')
wait_for 30 looks_drawn "$preview" draft-card-preview-window || fail "the preview was not drawn"
screenshot draft-card-preview

xdotool click 1
wait_for 30 app_shown compose || fail "no compose window after a click on the draft's card: $(visible)"
read -r compose _ < <(app_window compose)
wait_for 30 app_gone 'reader-[0-9]+' || fail "the draft's preview stayed with compose open: $(visible)"
# No window of the program lies over compose.
read -r _ _ cx cy cw ch < <(app_window compose)
covering() {
  local stack w seen="" line
  stack="$(xprop -root _NET_CLIENT_LIST_STACKING | sed 's/.*# //; s/,//g')"
  for w in $stack; do
    w=$((w))
    if [ "$w" = "$compose" ]; then
      seen=1
      continue
    fi
    [ -n "$seen" ] || continue
    line="$(app_windows | awk -v id="$w" '$1 == id')"
    [ -n "$line" ] || continue
    echo "$line" | awk -v x="$cx" -v y="$cy" -v w="$cw" -v h="$ch" \
      '$3 < x + w && $3 + $5 > x && $4 < y + h && $4 + $6 > y { found = 1 } END { exit !found }' && echo "$line"
  done
  return 0
}
nothing_over_compose() { [ -z "$(covering)" ]; }
wait_for 30 nothing_over_compose || fail "windows over compose: $(covering | tr '\n' ';')"
wait_for 30 looks_drawn "$compose" draft-card-compose-window || fail "compose was not drawn"
screenshot draft-card-compose

own_alive "$app" || fail "velmora exited"
rm -rf "$data" "$config" "$runtime"
echo "draft card: passed"
