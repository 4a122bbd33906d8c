#!/usr/bin/env bash
# The real shell asked to quit after its event loop has ended: the program is
# on its way out and ends with the loop's code once the work it took on is
# done; the late request changes nothing (tool/quit_probe.cpp).
source "$(dirname "$0")/lib/desktop.sh"
start_desktop
set +e
out="$(timeout 20 "$BUILD/tests/e2e/tool/quit_probe" 2>&1)"
code=$?
set -e
echo "$out"
grep -q "loop ended with 5" <<<"$out" || { echo "FAILED: the loop's own quit"; exit 1; }
grep -q "the write after the late quit finished" <<<"$out" ||
  { echo "FAILED: the late quit cut the write short (the program ended with $code)"; exit 1; }
[ "$code" -eq 5 ] || { echo "FAILED: quit_probe ended with $code, not the loop's 5 (124: it never ended)"; exit 1; }
echo "shell quit: passed"
