#!/usr/bin/env bash
# Runs the dispatch benchmark (built by scripts/build). --short: fewer rounds.
set -euo pipefail
cd "$(dirname "$0")/.."
exec build/default/bench/bench_dispatch "$@"
