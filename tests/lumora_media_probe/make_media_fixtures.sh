#!/bin/sh
# Writes the small video files the media tests and the benchmark read into the folder $1:
#   h264_aac.mp4    H.264/AAC, 5 s; the first second is black, so the picture at a tenth of the
#                   way in is dark and must be skipped
#   h264_ac3.mkv    H.264 with 5.1 AC-3 (English) and a SubRip subtitle track (French, titled)
#   hevc.mkv        HEVC video only
#   turned_90.mp4, turned_180.mp4, turned_270.mp4
#                   a 320x240 picture, light on its left half and dark on its right, recorded
#                   with a display matrix as phones write it (ffmpeg's old "rotate" tag)
#   truncated.mp4   the first 20,000 bytes of h264_aac.mp4 (its index is at the end)
#   random.mp4      random bytes
#   keyed.mp4, keyed.mkv
#                   H.264 with B-frames and AAC, 10 s, a key frame every 2 s exactly; in the
#                   Matroska copy the video starts after the sound (the AAC encoder's priming)
#   keyed.ts        the same in MPEG-TS, which has no index and starts at 1.4 s
set -eu
out=$1
mkdir -p "$out"
cd "$out"
ff() { ffmpeg -nostdin -v error -y "$@"; }
ff -f lavfi -i "color=black:s=320x240:r=25:d=1[a];testsrc2=s=320x240:r=25:d=4[b];[a][b]concat=n=2:v=1:a=0" \
   -f lavfi -i "sine=frequency=440:duration=5" \
   -c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 25 -c:a aac -b:a 64k h264_aac.mp4
printf '1\n00:00:00,000 --> 00:00:02,000\nHello\n' > subtitle.srt
ff -f lavfi -i "testsrc2=s=320x240:r=25:d=3" -f lavfi -i "sine=frequency=220:duration=3" -i subtitle.srt \
   -map 0 -map 1 -map 2 -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a ac3 -ac 6 -c:s srt \
   -metadata:s:a:0 language=eng -metadata:s:s:0 language=fre -metadata:s:s:0 title=French h264_ac3.mkv
rm subtitle.srt
ff -f lavfi -i "testsrc2=s=320x240:r=25:d=3" -c:v libx265 -preset ultrafast -pix_fmt yuv420p \
   -x265-params log-level=error hevc.mkv
ff -f lavfi -i "color=white:s=320x240:r=25:d=2,drawbox=x=160:y=0:w=160:h=240:color=black:t=fill" \
   -c:v libx264 -preset ultrafast -pix_fmt yuv420p half_light.mp4
for degrees in 90 180 270; do
  ff -i half_light.mp4 -c copy -metadata:s:v:0 rotate=$degrees turned_$degrees.mp4
done
rm half_light.mp4
ff -f lavfi -i "testsrc2=s=320x240:r=25:d=10" -f lavfi -i "sine=frequency=440:duration=10" \
   -c:v libx264 -preset ultrafast -bf 2 -g 50 -keyint_min 50 -sc_threshold 0 -pix_fmt yuv420p \
   -c:a aac -b:a 64k keyed.mp4
ff -i keyed.mp4 -c copy keyed.mkv
ff -i keyed.mp4 -c copy keyed.ts
head -c 20000 h264_aac.mp4 > truncated.mp4
head -c 50000 /dev/urandom > random.mp4
