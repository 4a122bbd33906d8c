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

# A toast goes 3.5 s after the program made it, which a busy machine may
# take to draw it and to take its pictures. Each notice makes it anew: one
# sent every half second, in the background, keeps it until the next text.
# keep_showing <message>: that notice, until stop_showing (or the test's end;
# two minutes at most).
keep_showing() {
  touch "$runtime/keep"
  for _ in $(seq 240); do
    [ -e "$runtime/keep" ] || break
    echo "$page notice {\"message\":\"$1\"}" >&3
    sleep 0.5
  done &
  keeper=$!
}
stop_showing() {
  rm -f "$runtime/keep"
  wait "$keeper" 2>/dev/null || true
}
trap 'rm -f "$runtime/keep"; _desktop_cleanup' EXIT
# The toast's story in the trace, for a failure's message: each notice (its
# first words), the window shown, and the toast's own end (its "drop").
toast_trace() {
  grep -oE "^velmora-trace: (shown toast|call $page dispatch \{\"op\":\"notice\",\"args\":\{\"message\":\"[^ \"]*|call toast dispatch \{\"op\":\"drop\")" "$log" |
    sed 's/^velmora-trace: //; s/call .* dispatch {"op":"notice".*"message":"/notice /; s/call toast dispatch .*/toast dropped/' |
    uniq -c | awk '{ $1 = $1 "x"; print }' | tr '\n' ';'
}

keep_showing "Autostart konnte nicht aktiviert werden. Der Ordner ist schreibgeschützt."
wait_for 20 toast >/dev/null || fail "no toast; the trace: $(toast_trace)"
id="$(toast)"
# The left fifth of the window: text of the long toast, clear beside the short
# one. Taken until it shows what is expected, as a busy machine draws late.
spread() { convert "$1" -crop 60x43+4+6 +repage -colorspace gray -format '%[fx:standard_deviation]' info:; }
shows() { # shows <name> <awk condition on the spread s>; what it saw in $seen
  if ! capture_window "$id" "$ARTIFACTS/page-repaint-$1.png"; then
    seen="the toast window was not shown"
    return 1
  fi
  seen="spread $(spread "$ARTIFACTS/page-repaint-$1.png")"
  awk -v s="${seen#spread }" "BEGIN { exit !($2) }"
}
wait_for 20 shows long 's > 0.05' ||
  fail "the long toast shows no text where it was expected ($seen); the trace: $(toast_trace)"
stop_showing
keep_showing "Notiz gespeichert"
# A picture left under the short text outlasts every new one.
wait_for 20 shows short 's < 0.01' ||
  fail "the short toast left the long one's picture beside it ($seen); the trace: $(toast_trace)"
stop_showing
echo "screenshots: $ARTIFACTS/page-repaint-long.png $ARTIFACTS/page-repaint-short.png"
echo "page repaint: passed"
