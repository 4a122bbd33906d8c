#!/usr/bin/env bash
# Runs the store benchmark; --short uses a small database (for the test run).
set -euo pipefail
cd "$(dirname "$0")/.."
exec build/default/bench/bench_store "$@"
