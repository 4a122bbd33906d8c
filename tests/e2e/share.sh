#!/usr/bin/env bash
# The share targets on a desktop: handlers for mail, web pages, "claude:" links
# and plain text are registered for the test in private XDG folders and write
# down what they receive; the probe runs the "share" op and checks the
# clipboard, the handlers, the save dialog and the application chooser.
source "$(dirname "$0")/lib/desktop.sh"
start_desktop

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"; _desktop_cleanup' EXIT
export HOME="$tmp/home" XDG_DATA_HOME="$tmp/data" XDG_CONFIG_HOME="$tmp/config" RECORD="$tmp/record"
export ARTIFACTS LANG=C.UTF-8 LC_ALL=C.UTF-8 TMPDIR="$tmp/tmp"
mkdir -p "$HOME" "$XDG_DATA_HOME/applications" "$XDG_CONFIG_HOME" "$RECORD" "$TMPDIR"

# kind, then the arguments as received, one a line; for text, the file's content too;
# the environment it was started with.
cat >"$tmp/handler" <<'EOF'
#!/bin/sh
kind=$1
shift
[ "$kind" = text ] && cat "$1" >"$RECORD/text-content.part" && mv "$RECORD/text-content.part" "$RECORD/text-content"
env >"$RECORD/$kind.env"
printf '%s\n' "$@" >"$RECORD/$kind.part"
mv "$RECORD/$kind.part" "$RECORD/$kind"
EOF
chmod +x "$tmp/handler"

entry() {  # file name, kind, field code, mime types
  cat >"$XDG_DATA_HOME/applications/$1" <<EOF
[Desktop Entry]
Type=Application
Name=Velmora test $2
Exec=$tmp/handler $2 $3
MimeType=$4
NoDisplay=false
EOF
}
entry velmora-test-url.desktop url %u 'x-scheme-handler/mailto;x-scheme-handler/https;'
entry velmora-test-claude.desktop claude %u 'x-scheme-handler/claude;'
entry velmora-test-text.desktop text %f 'text/plain;'
cat >"$XDG_CONFIG_HOME/mimeapps.list" <<EOF
[Default Applications]
x-scheme-handler/mailto=velmora-test-url.desktop
x-scheme-handler/https=velmora-test-url.desktop
x-scheme-handler/claude=velmora-test-claude.desktop
text/plain=velmora-test-text.desktop
[Added Associations]
text/plain=velmora-test-text.desktop;
EOF

# Folders the chooser left behind: only this user's real folders older than a
# day go at the start, never what a link points to.
mkdir -p "$TMPDIR/velmora-share-old001" "$TMPDIR/velmora-share-new001" "$tmp/pointed" "$TMPDIR/velmora-share-oth001"
echo text >"$TMPDIR/velmora-share-old001/note.txt"
ln -s "$tmp/pointed" "$TMPDIR/velmora-share-lnk001"
touch -h -d '2 days ago' "$TMPDIR"/velmora-share-* "$tmp/pointed"
touch -d '1 hour ago' "$TMPDIR/velmora-share-new001"
other_user=0
if [ "$(id -u)" = 0 ]; then chown 54321 "$TMPDIR/velmora-share-oth001" && other_user=1; fi

"$BUILD/tests/export/tool/share_probe"

left=$(cd "$TMPDIR" && ls -d velmora-share-old001 velmora-share-new001 velmora-share-lnk001 velmora-share-oth001 2>/dev/null | tr '\n' ' ' || true)
want="velmora-share-lnk001 velmora-share-new001 "
[ "$other_user" = 1 ] && want="$want""velmora-share-oth001 "
[ -d "$tmp/pointed" ] || { echo "FAIL  the folder a link pointed to was removed"; exit 1; }
[ "$left" = "$want" ] || { echo "FAIL  old chooser folders: left '$left', want '$want'"; exit 1; }
echo "ok    old chooser folders removed at start"
