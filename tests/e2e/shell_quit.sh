#!/usr/bin/env bash
# The real shell asked to quit after its event loop has ended ends the
# process at once with the requested code (tool/quit_probe.cpp).
source "$(dirname "$0")/lib/desktop.sh"
start_desktop
set +e
out="$(timeout 20 "$BUILD/tests/e2e/tool/quit_probe" 2>&1)"
code=$?
set -e
echo "$out"
[ "$code" -eq 0 ] || { echo "FAILED: quit_probe ended with $code (124: it never ended)"; exit 1; }
grep -q "loop ended with 5" <<<"$out" || { echo "FAILED: the loop's own quit"; exit 1; }
echo "shell quit: passed"
