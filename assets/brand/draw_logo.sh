#!/usr/bin/env bash
# Draws the brand logo (a blue shield with a red bell) and the tray icon
# with ImageMagick. Run from this folder.
set -eu
convert -size 512x512 xc:none \
  -fill '#1769D2' -stroke none \
  -draw "path 'M 256,28 L 456,96 C 456,300 380,420 256,484 C 132,420 56,300 56,96 Z'" \
  -fill none -stroke '#FFFFFF' -strokewidth 14 \
  -draw "path 'M 256,64 L 424,120 C 422,292 356,394 256,446 C 156,394 90,292 88,120 Z'" \
  -fill '#E53935' -stroke none \
  -draw "path 'M 256,140 C 206,140 180,180 180,230 L 180,300 L 152,336 L 360,336 L 332,300 L 332,230 C 332,180 306,140 256,140 Z'" \
  -draw "circle 256,132 256,118" \
  -draw "circle 256,360 256,384" \
  quorvel-logo.png
for s in 16 24 32 48 64 256; do convert quorvel-logo.png -resize ${s}x${s} icon-$s.png; done
convert icon-16.png icon-24.png icon-32.png icon-48.png icon-64.png icon-256.png quorvel.ico
rm -f icon-*.png
