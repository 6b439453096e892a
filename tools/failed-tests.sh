#!/usr/bin/env bash
# Prints each failing test of a TAP log with its error, so the end of a
# run's log names them all.
set -uo pipefail
echo
echo "== failing tests"
awk '/^not ok / { keep = 1 } keep { print } keep && /^  \.\.\.$/ { keep = 0; print "" }' "$1"
