#!/usr/bin/env python3
# Writes a RoQ cinematic made by another encoder (Debian's ffmpeg) from generated pictures and
# sound, for the player's tests: DIR/ffmpeg.roq, DIR/pictures.rgb (the 128 x 128 pictures it was
# made from, 8 frames of red, green, blue bytes, rows top-down) and DIR/sound.raw (the 16-bit
# stereo sound at 22050 Hz). Usage: cin_fixtures.py DIR. The same pictures on every run.
import math
import os
import struct
import subprocess
import sys

WIDTH = HEIGHT = 128
FRAMES = 8


def wave(v):
    """A triangle wave of period 510 between 0 and 255: smooth, without the jump of a wrap."""
    v %= 510
    return v if v < 256 else 510 - v


def picture(f):
    """Smooth bands that move from frame to frame."""
    out = bytearray()
    for y in range(HEIGHT):
        for x in range(WIDTH):
            out += bytes((wave(x * 3 + f * 4), wave(y * 2 + 40), wave(x + y + f * 8)))
    return out


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    pictures = os.path.join(out, "pictures.rgb")
    with open(pictures, "wb") as f:
        for i in range(FRAMES):
            f.write(picture(i))
    sound = os.path.join(out, "sound.raw")
    with open(sound, "wb") as f:
        for i in range(22050 * FRAMES // 30):
            left = int(6000 * math.sin(i * 0.05))
            f.write(struct.pack("<hh", left, -left))
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y",
                    "-f", "rawvideo", "-pix_fmt", "rgb24", "-s", "%dx%d" % (WIDTH, HEIGHT), "-r", "30", "-i", pictures,
                    "-f", "s16le", "-ar", "22050", "-ac", "2", "-i", sound,
                    "-c:v", "roqvideo", "-c:a", "roq_dpcm", "-f", "roq", os.path.join(out, "ffmpeg.roq")],
                   check=True)


main()
