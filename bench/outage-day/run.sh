#!/usr/bin/env bash
set -euo pipefail
cd "$(dirname "$0")/../.."
PELLOR_BUILD_DIR="$(realpath "${1:-build}")" xvfb-run -a -s '-screen 0 1600x1000x24' node bench/outage-day/day.js
