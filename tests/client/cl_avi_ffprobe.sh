#!/usr/bin/env bash
# The captures that cl_avi_test keeps, read by another program: ffprobe (Debian's ffmpeg) must find
# the streams, frame counts, frame rate, size and sound format the capture wrote, and ffmpeg must
# decode every frame and sample of each without an error.
# Usage: cl_avi_ffprobe.sh DIR (cl_avi_test's avi_out folder)
set -uo pipefail
dir=$1
fail=0
check() { # file want-streams
  local file=$dir/$1 want=$2 got
  got=$(ffprobe -v error -count_frames -show_entries \
    stream=codec_type,codec_name,width,height,r_frame_rate,nb_read_frames,sample_rate,channels \
    -of compact=p=0:nk=0 "$file" 2>&1)
  if [ "$got" != "$want" ]; then
    echo "FAIL $1: ffprobe read"; echo "$got"; echo "expected"; echo "$want"; fail=1
  fi
  local errors
  errors=$(ffmpeg -nostdin -v error -i "$file" -f null - 2>&1)
  if [ -n "$errors" ]; then echo "FAIL $1: ffmpeg decoding"; echo "$errors"; fail=1; fi
}
video() { # codec frames
  echo "codec_name=$1|codec_type=video|width=640|height=480|r_frame_rate=25/1|nb_read_frames=$2"
}
audio="codec_name=pcm_s16le|codec_type=audio|sample_rate=22050|channels=2|r_frame_rate=0/0|nb_read_frames="
# (an audio stream's read frames are packets: one a chunk)
check raw.avi "$(video rawvideo 5)
${audio}5"
check mjpeg.avi "$(video mjpeg 6)
${audio}6"
check roll.avi "$(video rawvideo 4)
${audio}4"
# the frame that found the first file full is not written, its sound goes into the second
check roll.avi_ "$(video rawvideo 2)
${audio}3"
[ $fail = 0 ] && echo "ffprobe and ffmpeg read every capture"
exit $fail
