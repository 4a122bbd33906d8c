#!/usr/bin/env bash
# Runs the main-thread benchmark on its own Xvfb display. --short: fewer rounds.
source "$(dirname "$0")/../tests/e2e/lib/desktop.sh"
start_desktop
"$BUILD/bench/bench_main_thread" "$@"
