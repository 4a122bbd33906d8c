#!/usr/bin/env bash
# The page policy and the command channels in real WebKitGTK web views.
source "$(dirname "$0")/lib/desktop.sh"
start_desktop
"$BUILD/tests/e2e/tool/webview_probe"
