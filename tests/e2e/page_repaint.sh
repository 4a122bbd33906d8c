#!/usr/bin/env bash
# A window's page drawn again keeps nothing of what it showed before: a toast
# replaced by a shorter one shows only the new text, with the window clear
# around it. (WebKit's path without compositing left the old picture under
# every new one on transparent windows: the longer toast under the shorter,
# old cards under a search's results, ghost letters while typing.)
source "$(dirname "$0")/lib/desktop.sh"
program="$BUILD/tests/e2e/tool/velmora_e2e"
if [ ! -x "$program" ] || ! grep -q VELMORA_TEST_CONTROL "$program"; then
  echo "page repaint: skipped (built without GTK or without the test control channel)"
  exit 0
fi
start_desktop

new_profile page-repaint
"$BUILD/tests/e2e/tool/seed_notes" "$data" "Einkaufsliste" >/dev/null
spawn_program --control VELMORA_TEST_TRACE=1

fail() { fail_with_log page-repaint "$@"; }

toast() {
  local w ws width height
  ws="$(find_windows --onlyvisible --name '^velmora$')" || return 1
  for w in $ws; do
    read -r _ _ width height < <(geometry "$w") || continue
    [ "$width" = 350 ] && [ "$height" = 55 ] && echo "$w" && return 0
  done
  return 1
}
note_page() { grep -oE 'loaded reader-[0-9]+' "$log" | head -1 | cut -d' ' -f2; }
wait_for 40 note_page >/dev/null || fail "no note page in the trace"
page="$(note_page)"

echo "$page notice {\"message\":\"Autostart konnte nicht aktiviert werden. Der Ordner ist schreibgeschützt.\"}" >&3
wait_for 20 toast >/dev/null || fail "no toast"
id="$(toast)"
# The left fifth of the window: text of the long toast, clear beside the short
# one. Taken until it shows what is expected, as a busy machine draws late.
spread() { convert "$1" -crop 60x43+4+6 +repage -colorspace gray -format '%[fx:standard_deviation]' info:; }
shows() { # shows <name> <awk condition on the spread s>
  capture_window "$id" "$ARTIFACTS/page-repaint-$1.png" &&
    awk -v s="$(spread "$ARTIFACTS/page-repaint-$1.png")" "BEGIN { exit !($2) }"
}
wait_for 20 shows long 's > 0.05' ||
  fail "the long toast shows no text where it was expected (spread $(spread "$ARTIFACTS/page-repaint-long.png"))"
echo "$page notice {\"message\":\"Notiz gespeichert\"}" >&3
# The toast stays 3.5 s: a picture left under the short text outlasts that.
wait_for 20 shows short 's < 0.01' ||
  fail "the short toast left the long one's picture beside it (spread $(spread "$ARTIFACTS/page-repaint-short.png"))"
echo "screenshots: $ARTIFACTS/page-repaint-long.png $ARTIFACTS/page-repaint-short.png"
echo "page repaint: passed"
