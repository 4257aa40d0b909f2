#!/usr/bin/env bash
# Renders the application icon's SVG into the PNG sizes the desktop and the window use, next to it
# in data/icons/hicolor. Run it after changing the SVG and commit the PNGs it writes.
set -euo pipefail
cd "$(dirname "$0")/../data/icons/hicolor"
id=io.github.ttu.TelnetTestUtility
command -v rsvg-convert >/dev/null || { echo "rsvg-convert is missing: apt-get install librsvg2-bin" >&2; exit 1; }
for size in 16 32 48 64 128 256; do
  mkdir -p "${size}x${size}/apps"
  rsvg-convert --width "$size" --height "$size" --output "${size}x${size}/apps/$id.png" "scalable/apps/$id.svg"
done
