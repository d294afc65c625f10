#!/usr/bin/python3
"""Writes the glow profile the page background reads (assets/images/glow_profile.png): the
brightness of a soft glow spot, a disc of radius 1 blurred with a Gaussian of sigma 2 / 3.5
(computed exactly: the disc convolved with the Gaussian), against the distance from its centre.
Texel i of the one row holds distance i * 5 / 511, to 16 bits in red (high byte) and green (low
byte). A glow's sigma is a fixed share of its radius, so the one row serves every window size.
    common/src/ui/make_glow_profile.py
"""
import math
import struct
import sys
import zlib
from pathlib import Path

TEXELS = 512
EXTENT = 5.0
SIGMA = 2 / 3.5


def bessel_i0_scaled(x):
    """exp(-x) * I0(x), the scaled modified Bessel function of order 0."""
    total, term, k = 1.0, 1.0, 1
    if x < 30:
        while term > 1e-17 * total:
            term *= (x / 2) ** 2 / (k * k)
            total += term
            k += 1
        return total * math.exp(-x)
    # The asymptotic series, accurate to far below a 16-bit step at this size.
    return (1 + 1 / (8 * x) + 9 / (128 * x * x)) / math.sqrt(2 * math.pi * x)


def blurred_disc(d, s, steps=2000):
    """The share of a disc of radius 1, blurred with sigma s, seen at distance d from its centre."""
    h = 1.0 / steps
    total = 0.0
    for i in range(steps):
        rho = (i + 0.5) * h
        total += rho / (s * s) * math.exp(-(d - rho) ** 2 / (2 * s * s)) * bessel_i0_scaled(d * rho / (s * s))
    return min(max(total * h, 0.0), 1.0)


def png(width, rows):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    raw = b"".join(b"\x00" + row for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, len(rows), 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    row = bytearray()
    for i in range(TEXELS):
        level = round(blurred_disc(i * EXTENT / (TEXELS - 1), SIGMA) * 65535)
        row += bytes((level >> 8, level & 0xFF, 0, 255))
    out = Path(__file__).resolve().parents[2] / "assets" / "images" / "glow_profile.png"
    out.write_bytes(png(TEXELS, [bytes(row)]))
    print(out, file=sys.stderr)


if __name__ == "__main__":
    main()
