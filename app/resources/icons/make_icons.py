#!/usr/bin/python3
# Draws the controls' small images (run once; the PNGs are checked in):
# icon 329 a magnifying glass, icon 330 a clear cross in a grey disc, and
# the font window's plus button in its three looks; the bitmap window's
# lock icons (309, 310) and readout picture (PNG 300); the metrics window's
# marker images and its two line-stepping arrows.
import math, struct, zlib

def png(path, w, h, pixel):
    rows = b''.join(b'\0' + b''.join(bytes(pixel(x, y)) for x in range(w)) for y in range(h))
    def chunk(t, d):
        return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)
    data = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 6, 0, 0, 0))
    data += chunk(b'IDAT', zlib.compress(rows, 9)) + chunk(b'IEND', b'')
    open(path, 'wb').write(data)

def cover(d, width):
    # coverage of a stroke of the given half width at distance d
    return max(0.0, min(1.0, width + 0.5 - d))

def glass(x, y):
    cx, cy = 6.5, 6.5
    ring = cover(abs(math.hypot(x - cx, y - cy) - 4.0), 0.8)
    # handle from (9.5, 9.5) to (14, 14)
    t = max(0.0, min(1.0, ((x - 9.5) + (y - 9.5)) / 9.0))
    hx, hy = 9.5 + 4.5 * t, 9.5 + 4.5 * t
    handle = cover(math.hypot(x - hx, y - hy), 1.2)
    a = max(ring, handle)
    return (96, 96, 96, int(a * 255))

def clear(x, y):
    cx, cy = 7.5, 7.5
    disc = cover(math.hypot(x - cx, y - cy), 6.5)
    d1 = abs((x - cx) - (y - cy)) / math.sqrt(2)
    d2 = abs((x - cx) + (y - cy)) / math.sqrt(2)
    inside = max(abs(x - cx), abs(y - cy)) <= 3.2
    cross = cover(min(d1, d2), 0.7) if inside else 0.0
    if disc <= 0:
        return (0, 0, 0, 0)
    c = int(150 + (255 - 150) * cross)
    return (c, c, c, int(disc * 255))

def plus(colour):
    def f(x, y):
        on = (5 <= x <= 7 and 2 <= y <= 10) or (5 <= y <= 7 and 2 <= x <= 10)
        return colour + (255,) if on else (0, 0, 0, 0)
    return f

png('search_329.png', 16, 16, glass)
png('clear_330.png', 16, 16, clear)
png('plus_normal.png', 13, 13, plus((127, 127, 127)))
png('plus_hovered.png', 13, 13, plus((0, 0, 255)))
png('plus_pressed.png', 13, 13, plus((0, 0, 159)))

# The bitmap window's keyboard-lock box: icon 309 a closed padlock
# (locked), icon 310 an open one (unlocked); and PNG 300, the crosshair
# beside the information strip's coordinate readout.
def padlock(opened):
    def f(x, y):
        px, py = x + 0.5, y + 0.5
        body = 2.5 <= px <= 13.5 and 7.5 <= py <= 14.5
        hole = abs(px - 8.0) <= 0.6 and 9.5 <= py <= 12.5
        cy = 4.5 if opened else 6.5
        d = math.hypot(px - 8.0, py - cy)
        arc = cover(abs(d - 3.5), 0.7) if py <= cy else 0.0
        left = cover(abs(px - 4.5), 0.7) if cy <= py <= 7.5 else 0.0
        right = cover(abs(px - 11.5), 0.7) if cy <= py <= 7.5 and not opened else 0.0
        if body and not hole:
            return (64, 64, 64, 255)
        a = max(arc, left, right)
        return (64, 64, 64, int(a * 255))
    return f

def crosshair(x, y):
    px, py = x + 0.5, y + 0.5
    ring = cover(abs(math.hypot(px - 7.5, py - 7.5) - 4.5), 0.6)
    cross = max(cover(abs(px - 7.5), 0.5) if 1 <= py <= 14 else 0.0,
                cover(abs(py - 7.5), 0.5) if 1 <= px <= 14 else 0.0)
    return (80, 80, 80, int(max(ring, cross) * 255))

png('lock_309.png', 16, 16, padlock(False))
png('unlock_310.png', 16, 16, padlock(True))
png('readout_300.png', 16, 16, crosshair)

# The metrics window's markers, 13 pixels square and centred on their
# line, in mid grey: L (the origin) points right, R (the advance) left, K
# (kerning) both ways; in vertical mode T (the top) points down and B (the
# bottom) up.
def marker(kind):
    grey = (127, 127, 127)
    def f(x, y):
        px, py = x + 0.5 - 6.5, y + 0.5 - 6.5  # from the centre
        if kind == 'L':
            a = cover(max(0.0, abs(py) - (6.5 - (px + 6.5) / 2)), 0.0) if -6.5 <= px <= 6.5 else 0.0
        elif kind == 'R':
            a = cover(max(0.0, abs(py) - (6.5 - (6.5 - px) / 2)), 0.0) if -6.5 <= px <= 6.5 else 0.0
        elif kind == 'T':
            a = cover(max(0.0, abs(px) - (6.5 - (py + 6.5) / 2)), 0.0) if -6.5 <= py <= 6.5 else 0.0
        elif kind == 'B':
            a = cover(max(0.0, abs(px) - (6.5 - (6.5 - py) / 2)), 0.0) if -6.5 <= py <= 6.5 else 0.0
        else:
            a = cover(max(0.0, abs(px) + abs(py) - 6.0), 0.0)
        return grey + (int(a * 255),)
    return f

for kind in 'LRTBK':
    png('metric_marker_%s.png' % kind.lower(), 13, 13, marker(kind))

# The line-stepping buttons' arrows, 13 pixels: up and down, black.
def arrow(up):
    def f(x, y):
        px, py = x + 0.5 - 6.5, y + 0.5 - 6.5
        t = (py + 4.5) / 9.0 if up else (4.5 - py) / 9.0  # 0 at the tip, 1 at the base
        a = 1.0 if 0.0 <= t <= 1.0 and abs(px) <= 0.5 + 5.0 * t else 0.0
        return (0, 0, 0, int(a * 255))
    return f

png('updown_metric_up.png', 13, 13, arrow(True))
png('updown_metric_down.png', 13, 13, arrow(False))
