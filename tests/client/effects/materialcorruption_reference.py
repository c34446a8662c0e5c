#!/usr/bin/env python3
"""An independent, plain transcription of the item corruption filter (walls, water, shores, ground, composite
looks and the decor looks), written from the description of the looks and not from our C++ code.

Usage: materialcorruption_reference.py INPUT OUTPUT

INPUT holds cases one after another: 15 little-endian int32 values
    image width, image height, x, y, w, h, class, level, variant, seed (uint32), tint,
    pattern x, pattern y, pattern z, thing id (uint32)
followed by width * height * 4 RGBA bytes. For each case OUTPUT receives three int32 values (the filter's write
count, the water share in per mille and the water pixel count of the untouched frame) and the filtered image.
"""
import math
import struct
import sys

M32 = 0xFFFFFFFF
KX, KY, KZ, KG = 0x1F123BB5, 0x5F356495, 0x168E1203, 0x9E3779B9


def H(v):
    v &= M32
    v ^= v >> 16
    v = (v * 0x7FEB352D) & M32
    v ^= v >> 15
    v = (v * 0x846CA68B) & M32
    v ^= v >> 16
    return v


def U(v):
    return (H(v) & 0xFFFFFF) / 16777215.0


def noise(x, y, seed):
    ix, iy = int(math.floor(x)), int(math.floor(y))

    def v(i, j):
        return U(((i * KX) & M32) ^ ((j * KY) & M32) ^ (seed & M32))

    tx, ty = x - ix, y - iy
    sx = (tx * tx) * (3 - 2 * tx)
    sy = (ty * ty) * (3 - 2 * ty)
    bottom = (v(ix + 1, iy) - v(ix, iy)) * sx + v(ix, iy)
    top = (v(ix + 1, iy + 1) - v(ix, iy + 1)) * sx + v(ix, iy + 1)
    return (top - bottom) * sy + bottom


def smooth(e0, e1, v):
    t = (v - e0) / (e1 - e0)
    t = min(t, 1.0)
    t = max(t, 0.0)
    return t * t * (3 - 2 * t)


def q(v):
    f = math.floor(v + 0.5)
    f = min(f, 255)
    f = max(f, 0)
    return int(f)


def water_test(r, g, b):
    return b > 1.12 * r + 5 and g > 1.04 * r and b > 0.86 * g and max(g, b) - r > 15


class Frame:
    def __init__(self, img, stride, x, y, w, h):
        self.img, self.stride, self.x, self.y, self.w, self.h = img, stride, x, y, w, h
        self.writes = 0

    def off(self, j, i):
        return (self.y + i) * self.stride + (self.x + j) * 4

    def rgb(self, j, i):
        o = self.off(j, i)
        return self.img[o], self.img[o + 1], self.img[o + 2]

    def alpha(self, j, i):
        return self.img[self.off(j, i) + 3]

    def lum(self, j, i):
        r, g, b = self.rgb(j, i)
        return (0.2126 * r + 0.7152 * g) + 0.0722 * b

    def write(self, j, i, r, g, b):
        nr, ng, nb = q(r), q(g), q(b)
        if (nr, ng, nb) != self.rgb(j, i):
            o = self.off(j, i)
            self.img[o], self.img[o + 1], self.img[o + 2] = nr, ng, nb
            self.writes += 1

    def dark(self, j, i, lum, r1, g1, b1, e):
        self.write(j, i, ((0.035 * lum + 4.0) - r1) * e + r1, ((0.05 * lum + 8.0) - g1) * e + g1,
                   ((0.07 * lum + 14.0) - b1) * e + b1)

    def cool_dark(self, j, i, I, e):
        lum = self.lum(j, i)
        r, g, b = self.rgb(j, i)
        kc = I * 0.12
        r1 = (0.73 * lum - r) * kc + r
        g1 = (0.88 * lum - g) * kc + g
        b1 = (0.97 * lum - b) * kc + b
        self.dark(j, i, lum, r1, g1, b1, e)


def pick_centers(f, seed, count, margin):
    m = min(max(0, (min(f.w, f.h) - 1) // 2 - 1), margin)
    cands = [(j, i) for i in range(m, f.h - m) for j in range(m, f.w - m) if f.alpha(j, i) != 0]
    if not cands:
        cands = [(j, i) for i in range(f.h) for j in range(f.w) if f.alpha(j, i) != 0]
    if not cands:
        return []
    n = len(cands)
    out = []
    for k in range(count):
        u = U((seed & M32) ^ ((k * KX) & M32) ^ 0x528BADE5)
        out.append(cands[int(u * (n - 1))])
    return out


def water_share(f):
    total = water = 0
    for i in range(f.h):
        for j in range(f.w):
            if f.alpha(j, i) == 0:
                continue
            total += 1
            r, g, b = f.rgb(j, i)
            if water_test(r, g, b) and f.lum(j, i) < 185:
                water += 1
    return (water * 1000 // total if total else 0), water


def drip_row(dy, start, length, k, rate, width):
    if dy > start and length > dy:
        return (math.sin(dy * rate + k) * width, 1 - smooth(length - 2, length, dy))
    return None


def wall_ground(f, cls, variant, S, I):
    rp = 6.5 * I + 3.0
    if variant == 0:
        rp = rp * 0.6
    elif variant == 2:
        rp = rp * 1.2
    if cls == 1:
        centers = pick_centers(f, S, 2, 0)
    elif variant == 3:
        centers = []
    else:
        centers = pick_centers(f, S, 2 if variant == 1 else 1, int(math.ceil(rp * 1.15)) + 1)
    reach = 10 * I + 4
    drips = []
    for c, (cx, cy) in enumerate(centers):
        row = []
        for k in range(3):
            hk = ((c * KY) & M32) ^ ((k * KX) & M32)
            x = (U(((S + 57) & M32) ^ hk) - 0.5) * reach + cx
            length = (9 * U(((S + 71) & M32) ^ hk) + 4) * I + (reach + 3)
            row.append((x, length, k))
        drips.append(row)
    for i in range(f.h):
        active = []
        if cls == 1:
            for c, (cx, cy) in enumerate(centers):
                act = []
                for (x, length, k) in drips[c]:
                    st = drip_row(i - cy, 0.1 * reach, length, k, 0.5, 0.7)
                    if st:
                        act.append((x, st[0], st[1]))
                active.append(act)
        for j in range(f.w):
            if f.alpha(j, i) == 0:
                continue
            if cls == 1:
                acc = 0
                for c, (cx, cy) in enumerate(centers):
                    n = noise(j / 3.0, i / 3.0, (S + 17 * c) & M32)
                    dx, dy = j - cx, i - cy
                    dist = math.sqrt((dy * dy) * 0.82 + dx * dx) / reach
                    thr = 0.35 * n + 0.76
                    spot = 1 - smooth(thr - 0.08, thr + 0.08, dist)
                    W = 0.8 * I + 0.7
                    for (x, sway, fade) in active[c]:
                        v = (1 - smooth(W - 0.25, W + 0.4, abs(j - x - sway))) * fade
                        spot = max(v, spot)
                    weight = 1.0 if c == 0 else smooth(0.45, 0.95, I)
                    acc = max(spot * weight, acc)
                e = max(min(acc * 0.96, 0.96), 0)
            else:
                e = 0
                if centers:
                    acc = 0
                    for c, (cx, cy) in enumerate(centers):
                        n = noise(j / 2.5, i / 2.5, (S + 23 * c) & M32)
                        dx, dy = j - cx, i - cy
                        dist = math.sqrt((dx * dx) * 0.9 + dy * dy) / rp
                        thr = 0.7 + 0.42 * n
                        weight = 1.0 if c == 0 else smooth(0.3, 0.9, I)
                        acc = max((1 - smooth(thr - 0.1, thr + 0.1, dist)) * weight, acc)
                    n2 = noise(j * 0.25, i * 0.25, (S + 101) & M32)
                    e = (0.22 * n2 + 0.78) * acc
                    d = min(min(j, f.w - 1 - j), min(i, f.h - 1 - i))
                    e = max(min((smooth(0, 3, d) * e) * 0.92, 0.92), 0)
            f.cool_dark(j, i, I, e)


def water(f, shore, I):
    a = 0.48 * I + 0.5
    for i in range(f.h):
        phi = math.sin((i * 6.283185307179586) * 0.03125) * 0.6
        for j in range(f.w):
            if f.alpha(j, i) == 0:
                continue
            r, g, b = f.rgb(j, i)
            if shore and not water_test(r, g, b):
                continue
            lum = f.lum(j, i)
            base = max(min((lum - 40.0) / 85.0, 1.0), 0)
            wv = 0 if base == 0 else (1 if base == 1 else math.pow(base, 2.2))
            s = math.sin((j * 0.03125 + i * 0.03125) * 6.283185307179586 + phi) * 0.5 + 0.5
            f.write(j, i, (((0.028 * lum + 3.0) + (18 * s + 12) * wv) - r) * a + r,
                    (((0.065 * lum + 7.0) + (43 - 25 * s) * wv) - g) * a + g,
                    (((0.1 * lum + 12.0) + (24 * s + 39) * wv) - b) * a + b)


def composite(f, wall, seed, variant, I):
    S4 = (seed + (((variant >> 2) - 1) * 0x85EBCA6B)) & M32
    H4 = (S4 + 0x27D4EB2F) & M32
    nb = 3 if I >= 0.5 else 2
    blobs = []
    for m in range(nb):
        b = H4 ^ ((m * KX) & M32)
        bx = int(U(b ^ 0x1DA02DBF) * 44.0) + 10
        by = int(U(b ^ 0xDC0AF6E9) * 44.0) + 10
        br = (U(b ^ 0x9A75C013) * 0.4 + 0.8) * (9 * I + 7)
        drips = []
        for k in range(2):
            hk = ((m * KY) & M32) ^ ((k * KX) & M32)
            x = (U(((S4 + 0x27D4EB68) & M32) ^ hk) - 0.5) * br + bx
            length = (10 * U(((S4 + 0x27D4EB76) & M32) ^ hk) + 5) * I + (4.0 + br)
            drips.append((x, length, k))
        blobs.append((bx, by, br, drips))
    X0 = (variant & 1) * 32 + 32 - f.w
    Y0 = ((variant >> 1) & 1) * 32 + 32 - f.h
    W = 0.9 * I + 0.8
    for i in range(f.h):
        Y = Y0 + i
        active = []
        for (bx, by, br, drips) in blobs:
            act = []
            if wall:
                for (x, length, k) in drips:
                    st = drip_row(Y - by, 0.1 * br, length, k, 0.45, 0.8)
                    if st:
                        act.append((x, st[0], st[1]))
            active.append(act)
        for j in range(f.w):
            if f.alpha(j, i) == 0:
                continue
            X = X0 + j
            mask = 0
            for m, (bx, by, br, drips) in enumerate(blobs):
                dist = math.sqrt(((X - bx) * (X - bx)) * 0.95 + (Y - by) * (Y - by)) / br
                n = noise(X * 0.25, Y * 0.25, (H4 + 29 * m) & M32)
                thr = 0.38 * n + 0.72
                s = 1 - smooth(thr - 0.1, thr + 0.1, dist)
                for (x, sway, fade) in active[m]:
                    v = (1 - smooth(W - 0.25, W + 0.4, abs(X - x - sway))) * fade
                    s = max(v, s)
                mask = max(s, mask)
            n2 = noise(X / 5.0, Y / 5.0, (S4 + 0x27D4EB94) & M32)
            e = (0.2 * n2 + 0.8) * mask
            if not wall:
                d = min(min(X, 63 - X), min(Y, 63 - Y))
                e = e * smooth(0, 6, d)
            e = max(min(e * 0.94, 0.94), 0)
            f.cool_dark(j, i, I, e)


def paint(f, box, px, py, p):
    minX, maxX, minY, maxY = box
    if not (minX <= px <= maxX and minY <= py <= maxY):
        return
    if f.alpha(px, py) != 0:
        r, g, b = f.rgb(px, py)
        k = p * 0.36
        f.write(px, py, (206 - r) * k + r, (206 - g) * k + g, (216 - b) * k + b)
    else:
        o = f.off(px, py)
        f.img[o:o + 4] = bytes([206, 206, 216, q(p * 60 + 55)])
        f.writes += 1


def decor(f, S, I):
    pts = [(j, i) for i in range(f.h) for j in range(f.w) if f.alpha(j, i) != 0]
    if len(pts) <= 15:
        return
    minX = min(p[0] for p in pts)
    maxX = max(p[0] for p in pts)
    minY = min(p[1] for p in pts)
    maxY = max(p[1] for p in pts)
    box = (minX, maxX, minY, maxY)
    bw, bh = maxX - minX + 1, maxY - minY + 1
    u = [None] + [U(S ^ ((k * KX) & M32)) for k in range(1, 7)]
    stain_wanted = 0.45 * I + 0.55 > u[1]
    web = 0.35 * I + 0.25 > u[2] and bw > 9 and bh > 9
    holes = 0.4 * I + 0.3 > u[3]
    mosaic = 0.25 * I + 0.1 > u[4] and bw > 7 and bh > 7
    if u[5] < 0.5:
        x0, direction = minX, 1
    else:
        x0, direction = maxX, -1
    nholes = 1 + (1 if I > u[6] else 0) + (1 if I > 0.7 else 0)

    if stain_wanted or not (web or holes or mosaic):
        cs = pick_centers(f, (S + 11) & M32, 1, 1)
        if cs:
            cx, cy = cs[0]
            rad = 3.5 * I + 2.5
            reach = int(math.ceil(rad * 1.6)) + 1
            M = 0.35 * I + 0.35
            for i in range(max(cy - reach, 0), min(cy + reach, f.h - 1) + 1):
                for j in range(max(cx - reach, 0), min(cx + reach, f.w - 1) + 1):
                    if f.alpha(j, i) == 0:
                        continue
                    dx, dy = j - cx, i - cy
                    dist = math.sqrt((dy * dy) * 0.85 + dx * dx) / rad
                    n = noise(j / 3.0, i / 3.0, (S + 17) & M32)
                    thr = 0.35 * n + 0.76
                    mask = 1 - smooth(thr - 0.1, thr + 0.1, dist)
                    n2 = noise(j * 0.25, i * 0.25, (S + 101) & M32)
                    e = ((0.2 * n2 + 0.8) * mask) * M
                    e = max(min(e, M), 0)
                    if e > 0.01:
                        r, g, b = f.rgb(j, i)
                        f.dark(j, i, f.lum(j, i), r, g, b, e)

    if web:
        L = min(0.85 * (bh if maxX - minX > maxY - minY else bw), 7 * I + 8)
        r0 = max(0.3 * L, 2.5)
        ks = 0.4 * I + 0.6
        for k in range(4):
            hk = S ^ ((k * KX) & M32)
            length = (U(hk ^ 0xD5B61B91) * 0.2 + 0.8) * L
            if length < r0:
                continue
            th = (U(hk ^ 0x58E0893D) - 0.5) * 0.1 + ((k / 3.0) * 1.2907963267948965 + 0.14)
            r = r0
            while r <= length:
                n = noise(r * 0.9, k * 7.0, (S + 23) & M32)
                if n >= 0.16:
                    px = int(math.floor((math.cos(th) * direction) * r + x0 + 0.5))
                    py = int(math.floor(math.sin(th) * r + minY + 0.5))
                    paint(f, box, px, py, ks)
                r = r + 1
        for a, fr in enumerate((0.45, 0.72, 0.98)):
            rad = fr * L
            step = 1.0 / max(rad, 1.0)
            th = 0.1
            while th <= 1.4707963267948965:
                n = noise(th * 9.0, a * 5.0 + 50.0, (S + 29) & M32)
                if n >= 0.18:
                    v = (th - 0.14) / 1.2907963267948965 * 3.0
                    sag = math.sin((v - math.floor(v)) * 3.141592653589793)
                    rr = (1.0 - (sag * 0.1) * (0.4 * a + 0.6)) * rad
                    px = int(math.floor((math.cos(th) * direction) * rr + x0 + 0.5))
                    py = int(math.floor((minY + rr * math.sin(th)) + 0.5))
                    paint(f, box, px, py, 0.85 * ks)
                th = th + step

    if holes:
        cs = pick_centers(f, (S + 31) & M32, nholes, 2)
        for b, (cx, cy) in enumerate(cs):
            rad = (U(S ^ ((b * KY) & M32) ^ 0xD97FA1F3) * 1.5 + 1.0) + 0.6 * I
            reach = int(math.ceil(rad)) + 2
            for i in range(max(cy - reach, 0), min(cy + reach, f.h - 1) + 1):
                for j in range(max(cx - reach, 0), min(cx + reach, f.w - 1) + 1):
                    if f.alpha(j, i) == 0:
                        continue
                    dx, dy = j - cx, i - cy
                    n = noise(j * 0.5, i * 0.5, (S + 41 * b) & M32)
                    rr = (0.3 * n + 0.85) * rad
                    d = math.sqrt(dx * dx + dy * dy)
                    if d < rr:
                        f.img[f.off(j, i) + 3] = 0
                        f.writes += 1
                    elif d < rr + 1.2:
                        r, g, b2 = f.rgb(j, i)
                        f.write(j, i, r * 0.55, g * 0.55, b2 * 0.58)

    if mosaic:
        cs = pick_centers(f, (S + 47) & M32, 1, 3)
        if cs:
            cx, cy = cs[0]
            n = int(6 * I + 6)
            half = n // 2
            ra = max(cy - half, minY)
            rb = min(n + ra - 1, maxY)
            ca = max(cx - half, minX)
            cb = min(n + ca - 1, maxX)
            if ra <= rb and ca <= cb:
                delta0 = int(10 * I + 6)
                for cr, top in enumerate(range(ra, rb + 1, 3)):
                    for cc, left in enumerate(range(ca, cb + 1, 3)):
                        cell = [(j, i) for i in range(top, min(top + 2, rb) + 1)
                                for j in range(left, min(left + 2, cb) + 1) if f.alpha(j, i) != 0]
                        if not cell:
                            continue
                        sums = [0, 0, 0]
                        for (j, i) in cell:
                            for c, v in enumerate(f.rgb(j, i)):
                                sums[c] += v
                        avg = [s // len(cell) for s in sums]
                        delta = -delta0 if (cc + cr) % 2 == 0 else delta0
                        colour = (q(avg[0] + delta), q(avg[1]), q(avg[2] - delta))
                        for (j, i) in cell:
                            f.write(j, i, *colour)


def apply_frame(f, cls, level, variant, seed, tint, px, py, pz, thing):
    if f.w <= 0 or f.h <= 0 or cls == 0 or level == 0:
        return 0
    I = max(float(min(level * 0.25, 1.0)), 0.0)
    if tint > 0:
        t = tint / 255.0
        kt, dk = 0.55 * t, 1.0 - 0.3 * t
        for i in range(f.h):
            for j in range(f.w):
                if f.alpha(j, i) == 0:
                    continue
                lum = f.lum(j, i)
                r, g, b = f.rgb(j, i)
                f.write(j, i, ((0.86 * lum - r) * kt + r) * dk, ((0.96 * lum - g) * kt + g) * dk,
                        ((1.04 * lum - b) * kt + b) * dk)
    S = (thing * 31 + pz * KZ + py * KY + px * KX + seed + variant * KG) & M32
    if variant == 3 and cls != 4:
        pass
    elif cls in (1, 4) and variant >= 4:
        composite(f, cls == 1, seed, variant, I)
    elif cls in (1, 4):
        wall_ground(f, cls, variant, S, I)
    elif cls == 5:
        decor(f, S, I)
    elif cls in (2, 3):
        water(f, cls == 3, I)
    return f.writes


def main():
    data = open(sys.argv[1], 'rb').read()
    out = bytearray()
    pos = 0
    while pos < len(data):
        (iw, ih, x, y, w, h, cls, level, variant, seed, tint, px, py, pz, thing) = struct.unpack_from(
            '<iiiiiiiiiIiiiiI', data, pos)
        pos += 60
        img = bytearray(data[pos:pos + iw * ih * 4])
        pos += iw * ih * 4
        f = Frame(img, iw * 4, x, y, w, h)
        share, count = water_share(f)
        writes = apply_frame(f, cls, level, variant, seed, tint, px, py, pz, thing)
        out += struct.pack('<iii', writes, share, count) + img
    open(sys.argv[2], 'wb').write(out)


if __name__ == '__main__':
    main()
