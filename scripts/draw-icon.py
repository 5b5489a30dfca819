# Draws the program icon: a blue rounded square with a white invoice sheet, its text lines and a
# folded corner. Written with the standard library only (4x4 supersampling for smooth edges).
import struct, zlib, sys

N = 192
S = 4

def rounded(x, y, x0, y0, x1, y1, r):
    if x < x0 or x > x1 or y < y0 or y > y1:
        return False
    cx = min(max(x, x0 + r), x1 - r)
    cy = min(max(y, y0 + r), y1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r

def color(x, y):
    bg = (41, 98, 163)
    if not rounded(x, y, 4, 4, 188, 188, 36):
        return None
    # the sheet with its top-right corner folded
    if 50 <= x <= 142 and 30 <= y <= 162 and not (x - 116 > y - 30 + 0 and x > 116 and y < 56):
        if x > 116 and y < 56 and (x - 116) <= (y - 30) + 0.5:
            return (200, 214, 232)  # the fold
        for ly, lx1 in ((78, 126), (96, 126), (114, 110)):
            if 66 <= x <= lx1 and ly <= y <= ly + 6:
                return (150, 166, 190)
        if 94 <= x <= 126 and 134 <= y <= 144:
            return (238, 119, 153)  # the total
        return (255, 255, 255)
    return bg

rows = []
for py in range(N):
    row = bytearray([0])
    for px in range(N):
        acc = [0, 0, 0, 0]
        for sy in range(S):
            for sx in range(S):
                c = color(px + (sx + 0.5) / S, py + (sy + 0.5) / S)
                if c:
                    acc[0] += c[0]; acc[1] += c[1]; acc[2] += c[2]; acc[3] += 255
        n = S * S
        a = acc[3] // n
        if a:
            row += bytes([acc[0] * 255 // acc[3], acc[1] * 255 // acc[3], acc[2] * 255 // acc[3], a])
        else:
            row += bytes([0, 0, 0, 0])
    rows.append(bytes(row))

def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", N, N, 8, 6, 0, 0, 0))
png += chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + chunk(b"IEND", b"")
open(sys.argv[1], "wb").write(png)
