#!/usr/bin/env python3
"""Converts an X window dump of 24 or 32 bits a pixel (xwd's output) to PNG, and says how many colours it holds.

usage: xwd_png.py IN.xwd OUT.png [X Y]  (with X Y: also the colour of that pixel, as R,G,B)
"""
import struct
import sys
import zlib


def main():
    data = open(sys.argv[1], "rb").read()
    fields = struct.unpack(">25I", data[:100])
    header_size, _version, pixmap_format, _depth, width, height = fields[:6]
    byte_order, bits_per_pixel, bytes_per_line = fields[7], fields[11], fields[12]
    red_mask, green_mask, blue_mask, ncolors = fields[14], fields[15], fields[16], fields[19]
    if pixmap_format != 2 or bits_per_pixel not in (24, 32):
        sys.exit(f"{sys.argv[1]}: only 24- and 32-bit ZPixmap dumps are read (format {pixmap_format}, {bits_per_pixel} bits)")
    step = bits_per_pixel // 8
    pixels = data[header_size + 12 * ncolors:]
    order = "<" if byte_order == 0 else ">"

    def channel(value, mask):
        shift = (mask & -mask).bit_length() - 1
        return (value & mask) >> shift

    rows, colours = [], set()
    for y in range(height):
        line = pixels[y * bytes_per_line:y * bytes_per_line + step * width]
        out = bytearray([0])
        for i in range(width):
            v = int.from_bytes(line[step * i:step * i + step], "little" if byte_order == 0 else "big")
            rgb = (channel(v, red_mask), channel(v, green_mask), channel(v, blue_mask))
            colours.add(rgb)
            out += bytes(rgb)
        rows.append(bytes(out))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + chunk(b"IEND", b"")
    open(sys.argv[2], "wb").write(png)
    line = f"{width}x{height}, {len(colours)} colours"
    if len(sys.argv) == 5:
        x, y = int(sys.argv[3]), int(sys.argv[4])
        line += " at %d,%d: %d,%d,%d" % ((x, y) + tuple(rows[y][1 + 3 * x:4 + 3 * x]))
    print(line)


main()
