#!/usr/bin/env bash
# Runs every benchmark and prints its figures; nothing here passes or fails.
set -uo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
for b in "$build"/bench/bench_*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b"
done
for s in bench/*/run.sh; do
  [ -f "$s" ] || continue
  echo "== ${s%/run.sh}"
  bash "$s" "$build"
done
