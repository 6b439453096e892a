#!/usr/bin/env bash
set -euo pipefail
cd "$(dirname "$0")/../.."
build="$(realpath "${1:-build}")"
mkdir -p "$build/bench"
cc -O2 -o "$build/bench/bare_webkit" bench/startup/bare.c $(pkg-config --cflags --libs gtk+-3.0 webkit2gtk-4.1)
PELLOR_BUILD_DIR="$build" xvfb-run -a -s '-screen 0 1600x1000x24' node bench/startup/startup.js
