#!/bin/sh
# Regenerates the committed PNG renderings from kestrune.svg, one for each
# size listed in "sizes" beside this script.
# Needs rsvg-convert (Debian: librsvg2-bin).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
for size in $(cat "$here/sizes"); do
    dir="$here/hicolor/${size}x${size}/apps"
    mkdir -p "$dir"
    rsvg-convert --width "$size" --height "$size" \
        --output "$dir/kestrune.png" "$here/kestrune.svg"
done
