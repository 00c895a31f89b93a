#!/usr/bin/env bash
# Renders the application icon to the PNG sizes the Qt window sets as its icon (Qt reads PNG
# without a plugin; it reads SVG only through one), and to the icon of the Windows program.
# Run after changing the SVG:
#   packaging/icons/render.sh    (needs rsvg-convert from librsvg2-bin, convert from imagemagick)
set -euo pipefail
cd "$(dirname "$0")"
svg=io.github.sensorscope.SensorScope.svg
for size in 16 24 32 48 64 128 256; do
  rsvg-convert --width "$size" --height "$size" --output "window/$size.png" "$svg"
done
convert window/16.png window/24.png window/32.png window/48.png window/256.png sensorscope.ico
