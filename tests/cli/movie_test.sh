#!/usr/bin/env bash
# Movies of runs: one frame per round (round 0 too) in both formats, of the map's size with the
# caption below; a large grid's frames scaled to 1000 pixels wide; memory bounded however many
# rounds there are (frames are encoded as they come).
set -euo pipefail
cli=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "$*"; exit 1; }

"$cli" run --seed 3 --grid 40 --area 20x20 --minority 300 --radius 1 --rounds 30 --rounds-csv "$dir/r.csv" \
  --movie "$dir/m.mp4" >/dev/null
"$cli" run --seed 3 --grid 40 --area 20x20 --minority 300 --radius 1 --rounds 30 --movie "$dir/m.gif" >/dev/null
rounds=$(($(wc -l <"$dir/r.csv") - 1))  # rounds 0 to the last
[ "$rounds" -gt 3 ] || fail "only $rounds rounds"

probe() {
  ffprobe -v error -count_frames -select_streams v:0 \
    -show_entries stream=codec_name,width,height,nb_read_frames -of csv=p=0 "$1"
}
# 40 squares of 8 pixels (320), a caption of 24 pixels below.
[ "$(probe "$dir/m.mp4")" = "h264,320,344,$rounds" ] || fail "mp4: $(probe "$dir/m.mp4")"
gif=$(identify -format '%w %h\n' "$dir/m.gif")
[ "$(wc -l <<<"$gif")" -eq "$rounds" ] || fail "gif frames: $(wc -l <<<"$gif"), not $rounds"
[ "$(sort -u <<<"$gif")" = "320 344" ] || fail "gif size: $(sort -u <<<"$gif")"
# Outside the minority's square (cells 11 to 30) the first frame is group 1's blue; the caption
# strip is black.
pixel() { convert "$dir/m.gif[0]" -format "%[pixel:p{$1}]" info:; }
[ "$(pixel 4,4)" = "srgb(0,0,255)" ] || fail "gif pixel 4,4: $(pixel 4,4)"
[ "$(pixel 2,340)" = "srgb(0,0,0)" ] || fail "gif pixel 2,340: $(pixel 2,340)"

# A 1100-grid is drawn 1000 pixels wide; 2 rounds in little memory.
(ulimit -v 3000000 && exec "$cli" run --seed 1 --grid 1100 --radius 1 --rounds 2 --movie "$dir/big.mp4") \
  >/dev/null
[ "$(probe "$dir/big.mp4")" = "h264,1000,1062,3" ] || fail "big: $(probe "$dir/big.mp4")"
echo ok
