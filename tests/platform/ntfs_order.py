#!/usr/bin/env python3
"""Sorts names as an NTFS folder lists them, computed independently of the system's code.

Reads one name a line in hexadecimal (its UTF-8 bytes, which may be invalid), writes them back
in order: by UTF-16 code units upper-cased one by one (a unit whose upper case is a single
basic-plane character takes it; surrogates stay), then by bytes. Bytes that are no valid UTF-8
become lone surrogates (Python's surrogateescape), as the system does.
"""
import sys


def units(name: bytes):
    result = []
    for ch in name.decode("utf-8", "surrogateescape"):
        cp = ord(ch)
        if cp >= 0x10000:
            cp -= 0x10000
            result += [0xD800 + (cp >> 10), 0xDC00 + (cp & 0x3FF)]
        else:
            result.append(cp)
    return result


def upper(unit: int) -> int:
    if 0xD800 <= unit <= 0xDFFF:
        return unit
    up = chr(unit).upper()
    return ord(up) if len(up) == 1 and ord(up) < 0x10000 else unit


names = [bytes.fromhex(line.strip()) for line in sys.stdin if line.strip() != ""]
names.sort(key=lambda n: ([upper(u) for u in units(n)], n))
for name in names:
    print(name.hex())
