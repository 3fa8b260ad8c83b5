#!/bin/sh
# Regenerates the committed PNG renderings from kestrune.svg.
# Needs rsvg-convert (Debian: librsvg2-bin).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
for size in 16 22 24 32 48 64 128; do
    dir="$here/hicolor/${size}x${size}/apps"
    mkdir -p "$dir"
    rsvg-convert --width "$size" --height "$size" \
        --output "$dir/kestrune.png" "$here/kestrune.svg"
done
