"""Reads a PNG file with the standard library alone: its size, colour type,
bit depth, palette and pixels as 0xRRGGBB, enough to compare a screenshot
with what the window showed."""

import struct
import zlib


class Png:
    def __init__(self, path):
        with open(path, "rb") as f:
            data = f.read()
        if data[:8] != b"\x89PNG\r\n\x1a\n":
            raise ValueError("%s is not a PNG file" % path)
        pos, idat, self.palette = 8, b"", []
        while pos < len(data):
            length, kind = struct.unpack(">I4s", data[pos:pos + 8])
            body = data[pos + 8:pos + 8 + length]
            if zlib.crc32(data[pos + 4:pos + 8 + length]) != struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])[0]:
                raise ValueError("%s: bad CRC in %s" % (path, kind))
            if kind == b"IHDR":
                self.width, self.height, self.depth, self.colour_type, _, _, interlace = \
                    struct.unpack(">IIBBBBB", body)
                if interlace:
                    raise ValueError("interlaced PNG")
            elif kind == b"PLTE":
                self.palette = [body[i] << 16 | body[i + 1] << 8 | body[i + 2] for i in range(0, len(body), 3)]
            elif kind == b"IDAT":
                idat += body
            pos += 12 + length
        if self.colour_type != 3:
            raise ValueError("not an indexed PNG (colour type %d)" % self.colour_type)
        self.indices = self._unfilter(zlib.decompress(idat))

    def _unfilter(self, raw):
        stride = (self.width * self.depth + 7) // 8
        prev = bytearray(stride)
        rows = []
        pos = 0
        for _ in range(self.height):
            kind, line = raw[pos], bytearray(raw[pos + 1:pos + 1 + stride])
            pos += 1 + stride
            for i in range(stride):
                a = line[i - 1] if i else 0
                b, c = prev[i], (prev[i - 1] if i else 0)
                if kind == 1:
                    line[i] = (line[i] + a) & 0xFF
                elif kind == 2:
                    line[i] = (line[i] + b) & 0xFF
                elif kind == 3:
                    line[i] = (line[i] + (a + b) // 2) & 0xFF
                elif kind == 4:
                    p = a + b - c
                    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                    line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
            prev = line
            per_byte = 8 // self.depth
            mask = (1 << self.depth) - 1
            rows.append([(line[x // per_byte] >> (8 - self.depth * (x % per_byte + 1))) & mask
                         for x in range(self.width)])
        return rows

    def px(self, x, y):
        return self.palette[self.indices[y][x]]
