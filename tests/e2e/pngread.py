"""Reads PNG pictures with the standard library alone (it has zlib but no
PNG reader): the program's indexed screenshots and the browser's 8-bit RGB
and RGBA ones, as 0xRRGGBB values, enough to compare them with what a
window or a page showed."""

import struct
import zlib

SIGNATURE = b"\x89PNG\r\n\x1a\n"
CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}  # by colour type


def _predictor(kind, a, b, c):
    if kind == 0:
        return 0
    if kind == 1:
        return a
    if kind == 2:
        return b
    if kind == 3:
        return (a + b) >> 1
    if kind == 4:
        p = a + b - c
        pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
        return a if pa <= pb and pa <= pc else b if pb <= pc else c
    raise ValueError("PNG filter %d" % kind)


class Png:
    """width, height, depth, colour_type, palette (0xRRGGBB list) and the
    unfiltered rows of bytes; px(x, y) gives a pixel's 0xRRGGBB."""

    def __init__(self, source):
        if isinstance(source, (bytes, bytearray)):
            data, name = bytes(source), "picture"
        else:
            with open(source, "rb") as f:
                data, name = f.read(), source
        if data[:8] != SIGNATURE:
            raise ValueError("%s is not a PNG file" % name)
        pos, idat, self.palette = 8, [], []
        while pos < len(data):
            length, kind = struct.unpack(">I4s", data[pos:pos + 8])
            body = data[pos + 8:pos + 8 + length]
            (crc,) = struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])
            if zlib.crc32(data[pos + 4:pos + 8 + length]) != crc:
                raise ValueError("%s: bad CRC in %s" % (name, kind))
            pos += 12 + length
            if kind == b"IHDR":
                self.width, self.height, self.depth, self.colour_type, _, _, interlace = \
                    struct.unpack(">IIBBBBB", body)
                if interlace:
                    raise ValueError("%s: interlaced PNG" % name)
            elif kind == b"PLTE":
                self.palette = [body[i] << 16 | body[i + 1] << 8 | body[i + 2] for i in range(0, len(body), 3)]
            elif kind == b"IDAT":
                idat.append(body)
            elif kind == b"IEND":
                break
        if self.colour_type == 3 and self.depth > 8 or self.colour_type in (2, 6) and self.depth != 8:
            raise ValueError("%s: PNG of colour type %d at depth %d" % (name, self.colour_type, self.depth))
        bits = CHANNELS[self.colour_type] * self.depth
        self.bpp = max(1, bits // 8)
        self.stride = (self.width * bits + 7) // 8
        self.lines = self._unfilter(zlib.decompress(b"".join(idat)))

    def _unfilter(self, raw):
        prior, lines, bpp = bytearray(self.stride), [], self.bpp
        for y in range(self.height):
            start = y * (self.stride + 1)
            kind, line = raw[start], bytearray(raw[start + 1:start + 1 + self.stride])
            for i in range(self.stride):
                a = line[i - bpp] if i >= bpp else 0
                c = prior[i - bpp] if i >= bpp else 0
                line[i] = (line[i] + _predictor(kind, a, prior[i], c)) & 255
            lines.append(line)
            prior = line
        return lines

    def index(self, x, y):
        """Palette index of an indexed picture's pixel."""
        per_byte = 8 // self.depth
        byte = self.lines[y][x // per_byte]
        return (byte >> (8 - self.depth * (x % per_byte + 1))) & ((1 << self.depth) - 1)

    def px(self, x, y):
        if self.colour_type == 3:
            return self.palette[self.index(x, y)]
        line, i = self.lines[y], x * self.bpp
        if self.colour_type in (0, 4):
            return line[i] * 0x010101
        return line[i] << 16 | line[i + 1] << 8 | line[i + 2]

    def rows(self):
        return [[self.px(x, y) for x in range(self.width)] for y in range(self.height)]


def read_png(data):
    """(width, height, rows) where rows[y][x] is 0xRRGGBB."""
    png = Png(data)
    return png.width, png.height, png.rows()
