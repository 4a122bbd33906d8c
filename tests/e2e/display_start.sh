#!/usr/bin/env bash
# A test's new display takes every connection, also one made just as its last
# client left: a server that reset then refused it, and the window manager,
# started right after the library's check that the display answers, could not
# open the display ("Failed to open the display", twice in a row under load).
# Many connections one after another, none of them beside another client,
# each meet such a moment.
source "$(dirname "$0")/lib/desktop.sh"
start_display || { echo "FAILED: the display did not come up"; exit 1; }
out="$("$ROOT/tests/e2e/tool/x_connects.py" "${DISPLAY#:}" 500)" ||
  { echo "FAILED: a new display refused connections made as its last client left: $out"; exit 1; }
echo "display start: passed"
