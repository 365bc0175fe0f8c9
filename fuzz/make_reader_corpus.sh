#!/usr/bin/env bash
# Writes the image reader fuzz targets' starting corpora, small images made
# by ImageMagick, one per form the reader handles: corpus/png_reader/,
# corpus/bmp_reader/, corpus/pnm_reader/, corpus/tga_reader/,
# corpus/gif_reader/ and corpus/jpeg_reader/. Run it, and commit the files.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
png=$here/corpus/png_reader bmp=$here/corpus/bmp_reader pnm=$here/corpus/pnm_reader
tga=$here/corpus/tga_reader gif=$here/corpus/gif_reader jpeg=$here/corpus/jpeg_reader
mkdir -p "$png" "$bmp" "$pnm" "$tga" "$gif" "$jpeg"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
convert -size 7x5 gradient:red-blue -depth 8 "$work/rgb.png"
src=$work/rgb.png

convert "$src" -monochrome -define png:bit-depth=1 -define png:color-type=0 "$png/grey1.png"
convert "$src" -colorspace gray -define png:bit-depth=2 -define png:color-type=0 "$png/grey2.png"
convert "$src" -colorspace gray -define png:bit-depth=4 -define png:color-type=0 "$png/grey4.png"
convert "$src" -colorspace gray -depth 8 -define png:color-type=0 "$png/grey8.png"
convert "$src" -colorspace gray -depth 16 -define png:color-type=0 "$png/grey16.png"
convert "$src" -colorspace gray -alpha set -channel A -evaluate set 50% +channel -define png:color-type=4 "$png/grey_alpha.png"
convert "$src" -colors 4 -define png:color-type=3 -define png:bit-depth=2 "$png/palette2.png"
convert "$src" -colors 12 -define png:color-type=3 "$png/palette8.png"
convert "$src" -colors 12 -transparent "$(convert "$src" -colors 12 -format '%[pixel:p{0,0}]' info:)" -define png:color-type=3 "$png/palette_trns.png"
convert "$src" -define png:color-type=2 "$png/rgb8.png"
convert "$src" -depth 16 -define png:color-type=2 "$png/rgb16.png"
convert "$src" -alpha set -channel A -evaluate set 60% +channel -define png:color-type=6 "$png/rgba.png"
convert "$src" -interlace PNG "$png/interlaced.png"
convert "$src" -density 300 -units PixelsPerInch "$png/phys.png"

convert "$src" -monochrome -type bilevel "$bmp/bits1.bmp"
convert "$src" -colors 12 -type palette -compress none "$bmp/bits4.bmp"
convert -size 20x3 gradient:red-blue -depth 8 -type palette -compress none "$bmp/bits8.bmp"
convert "$src" -colors 12 -type palette -compress RLE "$bmp/rle8.bmp"
convert "$src" -colors 12 -type palette -compress RLE BMP3:"$bmp/rle8_v3.bmp"
# RLE4 (which ImageMagick does not write) and a top-down 16-bit image, by hand.
python3 "$here/make_reader_corpus_bmp.py" "$bmp"
convert "$src" -type truecolor "$bmp/bits24.bmp"
convert "$src" -alpha set -channel A -evaluate set 60% +channel "$bmp/bits32.bmp"
convert "$src" -define bmp:format=bmp2 "$bmp/os2.bmp"

convert "$src" -monochrome -compress none "$pnm/p1.pbm"
convert "$src" -colorspace gray -compress none "$pnm/p2.pgm"
convert "$src" -compress none "$pnm/p3.ppm"
convert "$src" -monochrome "$pnm/p4.pbm"
convert "$src" -colorspace gray "$pnm/p5.pgm"
convert "$src" -depth 16 "$pnm/p6_16.ppm"
convert "$src" "$pnm/p6.ppm"
convert "$src" "$pnm/rgb.pam"
convert "$src" -alpha set -channel A -evaluate set 60% +channel "$pnm/rgba.pam"
convert "$src" -colorspace gray "$pnm/grey.pam"

convert "$src" -type truecolor "$tga/bits24.tga"
convert "$src" -type truecolor -compress RLE "$tga/rle24.tga"
convert "$src" -colors 12 -type palette "$tga/mapped.tga"
convert "$src" -colors 12 -type palette -compress RLE "$tga/mapped_rle.tga"
convert "$src" -colorspace gray "$tga/grey.tga"
convert "$src" -alpha set -channel A -evaluate set 60% +channel "$tga/bits32.tga"

convert "$src" -colors 12 "$gif/plain.gif"
convert "$src" -interlace GIF "$gif/interlaced.gif"
convert "$src" -colors 12 -transparent "$(convert "$src" -colors 12 -format '%[pixel:p{0,0}]' info:)" "$gif/transparent.gif"
convert "$src" \( "$src" -flip \) "$gif/two_frames.gif"
convert -size 40x30 xc:white \( "$src" -colors 4 \) -geometry +9+7 -composite -colors 8 "$work/canvas.gif"
cp "$work/canvas.gif" "$gif/canvas.gif"

convert "$src" -quality 90 "$jpeg/baseline.jpg"
convert "$src" -interlace JPEG "$jpeg/progressive.jpg"
convert "$src" -colorspace gray "$jpeg/grey.jpg"
convert "$src" -sampling-factor 2x2 "$jpeg/subsampled.jpg"
convert "$src" -colorspace CMYK "$jpeg/cmyk.jpg"
# A restart interval (which ImageMagick does not write) and a 16-bit TGA, by hand.
python3 "$here/make_reader_corpus_hand.py" "$jpeg" "$tga"
