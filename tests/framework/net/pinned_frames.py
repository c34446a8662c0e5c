#!/usr/bin/env python3
"""Works out the frames pinned in protocol_test.cpp from the frame layout alone, without the client's code.

Frame: outer size (w bytes), then the Adler-32 of everything after it (checksum on), then under XTEA the
inner size (w bytes), the payload and zero padding to a multiple of 8, encrypted block by block. All numbers
little-endian. Prints the byte vectors as C++ initialisers; paste them into the test when a case changes.
"""
import struct
import zlib

MASK = 0xFFFFFFFF
DELTA = 0x9E3779B9
KEY = (0x01234567, 0x89ABCDEF, 0xFEDCBA98, 0x76543210)


def xtea_block(v0, v1, key):
    total = 0
    for _ in range(32):
        v0 = (v0 + ((((v1 << 4) ^ (v1 >> 5)) + v1) ^ (total + key[total & 3]))) & MASK
        total = (total + DELTA) & MASK
        v1 = (v1 + ((((v0 << 4) ^ (v0 >> 5)) + v0) ^ (total + key[(total >> 11) & 3]))) & MASK
    return v0, v1


def xtea(data, key):
    assert len(data) % 8 == 0
    out = b""
    for i in range(0, len(data), 8):
        v0, v1 = struct.unpack("<II", data[i:i + 8])
        out += struct.pack("<II", *xtea_block(v0, v1, key))
    return out


def size(value, width):
    return value.to_bytes(width, "little")


def frame(payload, width, checksum=False, encrypt=False, checksum_field=None):
    body = payload
    if encrypt:
        body = size(len(payload), width) + payload
        body += b"\0" * (-len(body) % 8)
        body = xtea(body, KEY)
    if checksum:
        field = zlib.adler32(body) if checksum_field is None else checksum_field
        body = struct.pack("<I", field) + body
    return size(len(body), width) + body


def raw_deflate_sync(data):
    """One payload of an endless raw-deflate stream: up to a sync flush, without its 00 00 FF FF."""
    deflater = zlib.compressobj(9, zlib.DEFLATED, -15)
    out = deflater.compress(data) + deflater.flush(zlib.Z_SYNC_FLUSH)
    assert out.endswith(b"\0\0\xff\xff")
    return out[:-4]


def cpp(name, data):
    rows = [", ".join("0x%02X" % b for b in data[i:i + 12]) for i in range(0, len(data), 12)]
    return "    // %s\n    {%s}," % (name, ",\n     ".join(rows))


# The published XTEA vector (key 00 01 .. 0F, plain text "ABCDEFGH" as big-endian words) checks the cipher.
assert xtea_block(0x41424344, 0x45464748, (0x00010203, 0x04050607, 0x08090A0B, 0x0C0D0E0F)) == \
    (0x497DF3D0, 0x72612CB5)

# The 70-byte body fills ten blocks with its 4-byte inner size: more than one batch of the vector cipher.
long_body = bytes(range(70))
outgoing = [
    ("plain, 2-byte sizes: hello", frame(b"hello", 2)),
    ("plain, 4-byte sizes: hello", frame(b"hello", 4)),
    ("checksum, 2-byte sizes: hello", frame(b"hello", 2, checksum=True)),
    ("checksum + XTEA, 2-byte sizes: hello (one zero byte of padding)", frame(b"hello", 2, True, True)),
    ("checksum + XTEA, 4-byte sizes: hello (seven zero bytes of padding)", frame(b"hello", 4, True, True)),
    ("checksum + XTEA, 4-byte sizes: 0x00..0x45 (no padding)", frame(long_body, 4, True, True)),
]
for name, data in outgoing:
    print(cpp(name, data))

# Incoming: checksum field 0 marks a compressed payload, encrypted with its inner size like any other.
text = b"compressed frame, compressed frame, compressed frame!"
print(cpp("incoming, checksum 0 + XTEA, 2-byte sizes, compressed: " + text.decode(),
          frame(raw_deflate_sync(text), 2, True, True, checksum_field=0)))
