#!/usr/bin/env bash
# The demo run: the remote-service double on 127.0.0.1:8003 with demo data,
# and the development build of the program pointed at it.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
server_pid=""
if [ -f tests/remote/server.js ]; then
  node tests/remote/server.js --port 8003 --demo &
  server_pid=$!
  trap '[ -n "$server_pid" ] && kill $server_pid 2>/dev/null || true' EXIT
fi
if [ -z "${DISPLAY:-}" ]; then
  echo "No display: starting the program under a virtual one (xvfb-run)." >&2
  xvfb-run -a -s '-screen 0 1600x1000x24' "$build/pellor-pro-dev"
else
  "$build/pellor-pro-dev"
fi
