#!/usr/bin/env bash
# Runs the dictation benchmark. --short does fewer rounds on one whisper.cpp
# thread, so that the test run stays quick on a busy machine.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${1:-}" = "--short" ]; then
  exec build/default/bench/bench_voice --short --threads 1
fi
exec build/default/bench/bench_voice "$@"
