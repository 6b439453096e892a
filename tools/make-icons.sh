#!/usr/bin/env bash
# Draws the program's icons (a white cross on a teal tile with an amber dot).
# The outputs are committed; run this again after changing the drawing.
set -euo pipefail
cd "$(dirname "$0")/../config/icons"
im=/usr/bin/convert
$im -size 256x256 xc:none \
  -fill '#0f766e' -draw 'roundrectangle 8,8 247,247 56,56' \
  -fill '#ffffff' -draw 'roundrectangle 104,52 151,203 10,10' \
  -draw 'roundrectangle 52,104 203,151 10,10' \
  -fill '#f59e0b' -stroke '#0f766e' -strokewidth 8 -draw 'circle 196,196 196,166' \
  PNG32:icon-256.png
$im icon-256.png -resize 32x32 PNG32:32x32.png
$im icon-256.png -resize 128x128 PNG32:128x128.png
cp icon-256.png 128x128@2x.png
$im icon-256.png -define icon:auto-resize=256,128,64,48,32,16 icon.ico
# icns: one ic08 (256x256 PNG) entry is a valid icon family.
python3 - <<'PY'
import struct
png = open('128x128@2x.png', 'rb').read()
entry = b'ic08' + struct.pack('>I', len(png) + 8) + png
open('icon.icns', 'wb').write(b'icns' + struct.pack('>I', len(entry) + 8) + entry)
PY
# The default window and tray icon as raw 32x32 RGBA pixels (4,096 bytes).
$im 32x32.png -depth 8 RGBA:32x32.rgba
rm -f icon-256.png icon.svg
