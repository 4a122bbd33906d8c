#!/usr/bin/env bash
# Memory over many cycles of everyday use of the test program: does it grow
# with use, and does it grow with the number of notes? One cycle: a line
# composed and saved (Ctrl+Alt+N, Ctrl+Enter), the panel in from the tray,
# the newest note opened from its card, a few words typed into it, the note
# closed, the panel out; a search every 10th cycle; the note pinned and
# unpinned and the settings opened and closed from the tray every 25th.
# Two runs: on a fixed set of notes (each cycle deletes the note it
# composed) and on a growing one (each cycle keeps it). Every step is checked
# on the windows or the stored notes, so a run that stopped doing anything
# ends as failed instead of reporting flat memory.
# Reports, per 100 cycles after the warm-up, the growth of the program's own
# process (RSS, PSS and the bytes malloc holds) and of its web and network
# processes (PSS), as least-squares slopes over the samples, and the
# descriptors, threads and windows at the first sample after the warm-up and
# at the end. Never fails on a figure.
#   bench/memory_growth.sh [--short] [--set fixed|growing] [--cycles N] [--warmup N] [--every N]
#   (--short: 12 cycles, 4 of them warm-up, each run; the samples of a
#   run go to $ARTIFACTS/memory-growth-<set>.tsv)
source "$(dirname "$0")/../tests/e2e/lib/desktop.sh"
program="$BUILD/tests/e2e/tool/velmora_e2e"
seed="$BUILD/tests/e2e/tool/seed_notes"
tray="$BUILD/tests/e2e/tool/xembed_tray"
skip_without_gtk "memory growth" "$program" "$seed" "$tray"

sets="fixed growing"
cycles=250
warmup=50
every=10
usage() {
  echo "usage: $0 [--short] [--set fixed|growing] [--cycles N] [--warmup N] [--every N]" >&2
  exit 2
}
while [ $# -gt 0 ]; do
  case "$1" in
    --short) cycles=12 warmup=4 every=4 ;;
    --set | --cycles | --warmup | --every)
      [ $# -ge 2 ] || usage
      case "$1" in
        --set) [[ "$2" =~ ^(fixed|growing)$ ]] || usage && sets="$2" ;;
        *) [[ "$2" =~ ^[0-9]+$ ]] || usage && declare "${1#--}=$2" ;;
      esac
      shift
      ;;
    *) usage ;;
  esac
  shift
done
[ "$every" -gt 0 ] || usage
start_desktop

seeded=40
fail() { fail_with_log "memory-growth-$notes_set" "$notes_set set, cycle $cycle: $*"; }
sql() { sqlite3 -cmd ".timeout 5000" "$data/notes.db" "$1"; }
state_of() { page_state "$1" | python3 -c "import json, sys; print(json.load(sys.stdin)$2)" 2>/dev/null; }
field_is() { [ "$(state_of "$1" "['fields'][$2]")" = "$3" ]; }
# The page's text body has the keyboard's focus (compose takes it only once it is open).
body_focused() { [ "$(state_of "$1" "['focus']")" = textarea.body-field ]; }
search_focused() { [ "$(state_of panel "['focus']")" = input. ]; }
cards_are() { [ "$(state_of panel "['cards']")" "$1" "$2" ]; }
top_card_is() { [ "$(state_of panel "['top']")" = "$1" ]; }
live_notes() { [ "$(sql "SELECT count(*) FROM notes WHERE deleted = 0")" = "$1" ]; }
stored_body() { [ "$(sql "SELECT body FROM notes WHERE id = $1")" = "$2" ]; }
pinned_is() { [ "$(sql "SELECT pinned FROM notes WHERE id = $1")" = "$2" ]; }
# focus <label>: a click into the window's text gives it the keyboard (the
# window manager may leave a new window without it); fails while it does not
# have it.
focus() {
  local id x y
  read -r id _ x y _ < <(app_window "$1")
  xdotool mousemove $((x + 150)) $((y + 100)) click 1
  wait_for 20 active_is "$id"
}

# activate <label>: the window manager is asked to give the window the keyboard.
activate() {
  local id try
  read -r id _ < <(app_window "$1")
  for try in 1 2 3; do
    wait_for 10 active_is "$id" && return 0
    xdotool windowactivate "$id" 2>/dev/null || true
  done
  return 1
}

compose_line() {
  # A compose opened just as another of our windows went was seen to close
  # again at once, before any input: the last cycle's notice goes first.
  wait_for 30 app_gone toast || fail "a toast stayed: $(visible)"
  xdotool key ctrl+alt+n
  wait_for 30 app_shown compose || fail "no compose window: $(visible)"
  focus compose || fail "compose did not get the focus: $(keyboard)"
  wait_for 20 body_focused compose || fail "compose's text did not get the focus: $(page_state compose)"
  xdotool type --delay 10 "$line"
  wait_for 20 field_is compose 1 "$line" || fail "compose did not take the line: $(page_state compose)"
  xdotool key ctrl+Return
  wait_for 30 app_gone compose || fail "compose stayed after Ctrl+Enter: $(visible)"
  saved() { note="$(sql "SELECT id FROM notes WHERE body = '$line' AND draft = 0 AND deleted = 0")" && [ -n "$note" ]; }
  wait_for 30 saved || fail "the line was not saved as a note"
}

# panel_to app_shown|app_gone: the tray's left click shows or hides the panel;
# one the tray lost (it happens, rarely, under load) is given again, late
# enough not to undo a slow first one.
panel_to() {
  local try
  for try in 1 2 3; do
    tray_click "$ix" "$iy" 1
    wait_for 30 "$1" panel && return 0
  done
  return 1
}

# Whether the panel's slide has ended: its shape covers the whole window again.
slid_in() { xwininfo -shape -id "$panel" 2>/dev/null | grep -q "Window shape extents:  ${pw}x${ph}+0+0"; }

panel_in() {
  panel_to app_shown || fail "the tray did not bring the panel: $(visible)"
  read -r panel _ px py pw ph < <(app_window panel)
  wait_for 30 slid_in || fail "the panel's slide did not end: $(xwininfo -shape -id "$panel" | grep extents)"
}

panel_out() { panel_to app_gone || fail "the tray did not take the panel away: $(visible)"; }

# Opens the newest note from the list's first card; sets $reader, its window's
# label and place.
open_newest() {
  local try
  opened() {
    local l
    for l in $(app_windows 'reader-[0-9]+' | cut -d' ' -f2); do
      if field_is "$l" 1 "$line"; then
        reader=$l
        return 0
      fi
    done
    return 1
  }
  wait_for 30 top_card_is "$note" || fail "the new note is not the first card: $(page_state panel)"
  # A click the panel did not take (the pointer found it still moving) is given again.
  for try in 1 2 3; do
    app_shown panel || panel_in
    xdotool mousemove $((px + 150)) $((py + 265)) click 1
    wait_for 15 opened && break
  done
  opened || fail "the card did not open its note: $(visible)"
  read -r _ _ nx ny nw _ < <(app_window "$reader")
}

type_into_note() {
  focus "$reader" || fail "the note did not get the focus: $(keyboard)"
  wait_for 20 body_focused "$reader" || fail "the note's text did not get the focus: $(page_state "$reader")"
  xdotool key ctrl+End
  xdotool type --delay 10 " und mehr"
  wait_for 20 field_is "$reader" 1 "$line und mehr" || fail "the note did not take the words: $(page_state "$reader")"
  wait_for 30 stored_body "$note" "$line und mehr" || fail "the words were not saved"
}

# The header's buttons from the right: close, options, pin.
close_note() {
  xdotool mousemove $((nx + nw - 29)) $((ny + 27)) click 1
  wait_for 30 app_gone "$reader" || fail "the note stayed after its close button: $(visible)"
}

pin_and_unpin() {
  xdotool mousemove $((nx + nw - 89)) $((ny + 27)) click 1
  wait_for 30 pinned_is "$note" 1 || fail "the pin button did not pin the note"
  xdotool mousemove $((nx + nw - 89)) $((ny + 27)) click 1
  wait_for 30 pinned_is "$note" 0 || fail "the pin button did not unpin the note"
  wait_for 30 app_gone "$reader" || fail "the unpinned note stayed: $(visible)"
}

search() {
  # Keys typed before the window manager gives the panel the keyboard go
  # elsewhere, and the web view may hand on a key before the click it got first.
  xdotool mousemove $((px + 150)) $((py + 151)) click 1
  wait_for 20 active_is "$panel" || fail "the panel did not get the keyboard: $(keyboard)"
  wait_for 20 search_focused || fail "the search field did not get the focus: $(page_state panel)"
  xdotool type --delay 10 "Notiz7"
  wait_for 20 cards_are = 1 || fail "the search did not find the one note: $(page_state panel)"
  xdotool key Escape
  wait_for 20 cards_are -gt 1 || fail "Escape did not bring the list back: $(page_state panel)"
}

settings() {
  tray_click "$ix" "$iy" 3
  wait_for 30 tray_menu >/dev/null || fail "the tray's menu did not open"
  read -r mx my < <(tray_menu)
  xdotool mousemove $((mx + 47)) $((my + 16)) click 1 # "Settings", the first entry
  wait_for 30 app_shown settings || fail "no settings window: $(visible)"
  activate settings || fail "settings did not get the focus: $(keyboard)"
  xdotool key Escape
  wait_for 30 app_gone settings || fail "Escape did not close settings: $(visible)"
}

delete_note() {
  echo "panel change {\"id\":$note,\"kind\":\"delete\"}" >&3
  wait_for 30 live_notes "$seeded" || fail "the note was not deleted"
}

cycle_once() {
  line="Zeile $cycle"
  compose_line
  panel_in
  open_newest
  type_into_note
  if [ $((cycle % 25)) -eq 0 ]; then pin_and_unpin; else close_note; fi
  if [ $((cycle % 10)) -eq 0 ]; then search; fi
  panel_out
  if [ $((cycle % 25)) -eq 0 ]; then settings; fi
  if [ "$notes_set" = fixed ]; then delete_note; fi
  return 0
}

# kB of a /proc/<pid>/smaps_rollup or status field.
field_kb() { awk -v f="$2:" '$1 == f { print $2; exit }' "/proc/$1/$3" 2>/dev/null || echo 0; }
# "<RSS> <PSS> <anonymous>" in kB. PSS and every figure of shared or
# private pages move with what other programs on the machine map beside it;
# the anonymous pages (heaps, stacks, the JavaScript heap) are the process's
# own, and what a leak grows.
footprint() {
  awk '$1 == "Rss:" { r = $2 } $1 == "Pss:" { p = $2 } $1 == "Anonymous:" { a = $2 } END { print r + 0, p + 0, a + 0 }' \
    "/proc/$1/smaps_rollup" 2>/dev/null || echo "0 0 0"
}
descendants() {
  local child
  for child in $(cat /proc/"$1"/task/*/children 2>/dev/null); do
    echo "$child"
    descendants "$child"
  done
}
# footprint summed over the descendants whose name starts with the given one, and how many there are.
footprint_of() {
  local pid r p u rs=0 ps=0 us=0 n=0
  for pid in $(descendants "$app"); do
    [[ "$(cat /proc/"$pid"/comm 2>/dev/null)" == "$1"* ]] || continue
    read -r r p u < <(footprint "$pid")
    rs=$((rs + r)) ps=$((ps + p)) us=$((us + u)) n=$((n + 1))
  done
  echo "$rs $ps $us $n"
}
# "heap=<bytes> windows=<n>" from the program, through the control channel.
program_memory() {
  local seen
  seen="$(grep -c '^velmora-memory ' "$log" || true)"
  echo memory >&3
  answered() { [ "$(grep -c '^velmora-memory ' "$log" || true)" -gt "$seen" ]; }
  wait_for 20 answered || fail "the program did not report its heap"
  grep '^velmora-memory ' "$log" | tail -1 | sed 's/^velmora-memory //'
}

# Columns of the samples, all memory in kB (2-5 the program, 6-9 the web
# processes, 10-12 the network process).
columns="cycle rss pss anon heap web_rss web_pss web_anon web_processes net_rss net_pss net_anon fds threads windows"
# One line of the samples, once the notices of the cycle are gone.
sample() {
  local heap windows web net
  wait_for 30 app_gone toast || fail "a toast stayed: $(visible)"
  read -r heap windows < <(program_memory | sed 's/heap=//; s/windows=//')
  web="$(footprint_of WebKitWebProces)"
  net="$(footprint_of WebKitNetworkP | cut -d' ' -f1-3)"
  echo "$cycle $(footprint "$app") $((heap / 1024)) $web $net $(ls /proc/"$app"/fd | wc -l)" \
    "$(field_kb "$app" Threads status) $windows" >>"$samples"
}

# slope <column>: least-squares growth in MB per 100 cycles over the samples after the warm-up.
slope() {
  awk -v c="$1" -v from="$warmup" 'NR > 1 && $1 >= from { n++; x += $1; y += $c; xx += $1 * $1; xy += $1 * $c }
    END { d = n * xx - x * x; if (n < 2 || d == 0) print "?"; else printf "%+.2f", (n * xy - x * y) / d * 100 / 1024 }' "$samples"
}
# span <column>: the value at the first sample after the warm-up and at the last.
span() { awk -v c="$1" -v from="$warmup" 'NR > 1 && $1 >= from { if (first == "") first = $c; last = $c } END { print first " -> " last }' "$samples"; }
# growth <first column>: the slopes of RSS, PSS and anonymous pages from that column on.
growth() { echo "RSS $(slope "$1"), PSS $(slope $(($1 + 1))), anonymous $(slope $(($1 + 2)))"; }

run_set() {
  notes_set=$1
  cycle=0
  new_profile "memory-growth-$notes_set"
  samples="$ARTIFACTS/memory-growth-$notes_set.tsv"
  echo "$columns" | tr ' ' '\t' >"$samples"
  "$seed" --unpinned "$data" $(for i in $(seq "$seeded"); do echo "Notiz$i"; done) >/dev/null
  desktop_spawn "$tray" >"$runtime/tray"
  tray_pid=$LAST_PID
  spawn_program --control
  read -r ix iy _ < <(tray_icon "$runtime/tray" 60) || fail "the icon did not dock into the tray"
  # The first panel is drawn before the first cycle.
  panel_in
  wait_for 60 cards_are -gt 1 || fail "the panel shows no notes: $(page_state panel)"
  panel_out
  sample
  for ((cycle = 1; cycle <= cycles; cycle++)); do
    cycle_once
    if [ $((cycle % every)) -eq 0 ]; then sample; fi
  done
  local notes
  notes="$(sql "SELECT count(*) FROM notes WHERE deleted = 0")"
  echo "memory growth, $notes_set set ($seeded notes at start, $notes at the end), $cycles cycles, warm-up $warmup," \
    "per 100 cycles:"
  echo "  program (MB): $(growth 2), malloc'd $(slope 5)"
  echo "  web process(es) (MB): $(growth 6) ($(span 9) processes)"
  echo "  network process (MB): $(growth 10)"
  echo "  descriptors $(span 13), threads $(span 14), windows $(span 15)"
  own_kill "$app" "$tray_pid" 2>/dev/null || true
  wait "$app" 2>/dev/null || true
  exec 3>&-
  rm -rf "$data" "$config" "$runtime"
}

for s in $sets; do run_set "$s"; done
