#!/usr/bin/env bash
# Draws the two progress animations of the download window with ImageMagick:
#   resources/search.avi    a magnifier sweeping over a row of blocks (contacting the unit,
#                           searching a block)
#   resources/filecopy.avi  sheets flying from the unit into a folder (reading names and
#                           records)
# Both are GIF animations, 260 x 40 pixels, looping; the window plays them with QMovie, which
# recognises the format from the content, so the file names keep their .avi ending.
# It also renders the program icon resources/lvu.png (256 x 256) from resources/lvu.svg.
# Run it again after changing a picture and commit the files.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/resources"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$out"

W=260
H=40
BG='#efefef'   # the window colour of the progress window
FRAMES=16

# --- search.avi -------------------------------------------------------------------------
# Eight blocks in a row; the lens travels from left to right and back, the block under it
# lights up.
blocks=8
bw=20; bh=14; gap=10; x0=15; by=13
for ((f = 0; f < FRAMES; f++)); do
  # lens centre: a triangle wave over the row
  half=$((FRAMES / 2))
  if ((f < half)); then pos=$f; else pos=$((FRAMES - f)); fi
  span=$(((blocks - 1) * (bw + gap)))
  cx=$((x0 + bw / 2 + pos * span / half))
  cy=18
  draw=()
  for ((b = 0; b < blocks; b++)); do
    bx=$((x0 + b * (bw + gap)))
    bcx=$((bx + bw / 2))
    d=$((bcx - cx)); ((d < 0)) && d=$((-d))
    if ((d <= (bw + gap) / 2)); then fill='#2f7fd8'; else fill='#b9c3cf'; fi
    draw+=(-fill "$fill" -stroke '#55606c' -strokewidth 1
           -draw "rectangle $bx,$by $((bx + bw)),$((by + bh))")
    # two "signal" pins under each block
    draw+=(-stroke '#55606c' -draw "line $((bx + 5)),$((by + bh)) $((bx + 5)),$((by + bh + 4))"
           -draw "line $((bx + bw - 5)),$((by + bh)) $((bx + bw - 5)),$((by + bh + 4))")
  done
  r=11
  hx=$((cx + 8)); hy=$((cy + 8))
  convert -size ${W}x${H} "xc:$BG" "${draw[@]}" \
    -fill 'rgba(255,255,255,0.35)' -stroke '#303030' -strokewidth 3 \
    -draw "circle $cx,$cy $((cx + r)),$cy" \
    -stroke '#303030' -strokewidth 5 -draw "line $hx,$hy $((hx + 9)),$((hy + 9))" \
    "$tmp/s$(printf %02d $f).png"
done
convert -delay 8 -loop 0 "$tmp"/s*.png -layers Optimize "gif:$out/search.avi"

# --- filecopy.avi -----------------------------------------------------------------------
# The unit on the left (a cabinet with indicator lamps), a folder on the right, three sheets
# on their way along an arc between them.
ux=12; uy=4; uw=34; uh=32     # unit
fx=208; fy=10; fw=40; fh=26   # folder
sheets=3
for ((f = 0; f < FRAMES; f++)); do
  draw=(-fill '#55606c' -stroke '#303030' -strokewidth 1
        -draw "roundrectangle $ux,$uy $((ux + uw)),$((uy + uh)) 3,3"
        -fill '#2e2e2e' -draw "rectangle $((ux + 5)),$((uy + 5)) $((ux + uw - 5)),$((uy + 14))")
  for ((l = 0; l < 3; l++)); do
    lit=$(((f / 2 + l) % 3))
    if ((lit == 0)); then c='#4cd964'; else c='#1f5f2a'; fi
    lx=$((ux + 9 + l * 8))
    draw+=(-fill "$c" -stroke none -draw "circle $lx,$((uy + 23)) $((lx + 2)),$((uy + 23))")
  done
  # folder back, then the sheets, then the folder front
  draw+=(-fill '#d9a441' -stroke '#8a6420' -strokewidth 1
         -draw "polygon $fx,$((fy + 4)) $((fx + 14)),$((fy + 4)) $((fx + 17)),$fy $((fx + fw)),$fy $((fx + fw)),$((fy + fh)) $fx,$((fy + fh))")
  for ((s = 0; s < sheets; s++)); do
    # progress 0..FRAMES-1 along the path, the sheets a third of the way apart
    p=$(((f + s * FRAMES / sheets) % FRAMES))
    sx0=$((ux + uw + 2)); sx1=$((fx + 8))
    sx=$((sx0 + p * (sx1 - sx0) / (FRAMES - 1)))
    # arc: highest in the middle
    t2=$((p * (FRAMES - 1 - p)))              # 0 at the ends, largest in the middle
    sy=$((16 - t2 * 14 / ((FRAMES - 1) * (FRAMES - 1) / 4)))
    draw+=(-fill white -stroke '#707070' -strokewidth 1
           -draw "rectangle $sx,$sy $((sx + 12)),$((sy + 15))"
           -stroke '#9aa4ae' -draw "line $((sx + 3)),$((sy + 4)) $((sx + 9)),$((sy + 4))"
           -draw "line $((sx + 3)),$((sy + 7)) $((sx + 9)),$((sy + 7))"
           -draw "line $((sx + 3)),$((sy + 10)) $((sx + 9)),$((sy + 10))")
  done
  draw+=(-fill '#f0c060' -stroke '#8a6420' -strokewidth 1
         -draw "polygon $((fx - 3)),$((fy + 9)) $((fx + fw - 3)),$((fy + 9)) $((fx + fw)),$((fy + fh)) $fx,$((fy + fh))")
  convert -size ${W}x${H} "xc:$BG" "${draw[@]}" "$tmp/c$(printf %02d $f).png"
done
convert -delay 8 -loop 0 "$tmp"/c*.png -layers Optimize "gif:$out/filecopy.avi"

# --- lvu.png -----------------------------------------------------------------------------
convert -background none "$out/lvu.svg" -resize 256x256 -strip -define png:exclude-chunks=date,time "PNG32:$out/lvu.png"

ls -l "$out/search.avi" "$out/filecopy.avi" "$out/lvu.png"
