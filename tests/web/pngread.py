"""Reads the 8-bit RGB and RGBA PNG pictures the browser's screenshots are,
as rows of 0xRRGGBB values: the standard library has zlib but no PNG reader.
"""

import struct
import zlib


def _paeth_row(line, prior, bpp):
    out = bytearray(line)
    for i in range(len(out)):
        a = out[i - bpp] if i >= bpp else 0
        b = prior[i]
        c = prior[i - bpp] if i >= bpp else 0
        p = a + b - c
        pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
        out[i] = (out[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
    return out


def _unfilter(kind, line, prior, bpp):
    if kind == 0:
        return bytearray(line)
    if kind == 1:
        out = bytearray(line)
        for i in range(bpp, len(out)):
            out[i] = (out[i] + out[i - bpp]) & 255
        return out
    if kind == 2:
        return bytearray((x + y) & 255 for x, y in zip(line, prior))
    if kind == 3:
        out = bytearray(line)
        for i in range(len(out)):
            left = out[i - bpp] if i >= bpp else 0
            out[i] = (out[i] + ((left + prior[i]) >> 1)) & 255
        return out
    if kind == 4:
        return _paeth_row(line, prior, bpp)
    raise ValueError("PNG filter %d" % kind)


def read_png(data):
    """(width, height, rows) where rows[y][x] is 0xRRGGBB."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG")
    pos, idat, header = 8, [], None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat.append(body)
        elif kind == b"IEND":
            break
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace:
        raise ValueError("PNG kind %d/%d/%d" % (depth, colour, interlace))
    bpp = 3 if colour == 2 else 4
    raw = zlib.decompress(b"".join(idat))
    stride = width * bpp
    prior = bytearray(stride)
    rows = []
    for y in range(height):
        start = y * (stride + 1)
        line = _unfilter(raw[start], raw[start + 1:start + 1 + stride], prior, bpp)
        rows.append([line[i] << 16 | line[i + 1] << 8 | line[i + 2] for i in range(0, stride, bpp)])
        prior = line
    return width, height, rows
