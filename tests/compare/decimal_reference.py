#!/usr/bin/env python3
"""Reference results for the report numbers, computed with Python's decimal arithmetic.

Reads one hexadecimal float per line; writes, per value, its general-format text and its
two-decimal rounding (as a hexadecimal float), separated by one blank.
"""
import math
import struct
import sys
from decimal import Decimal, ROUND_DOWN, ROUND_HALF_UP, getcontext

getcontext().prec = 1200


def significant(d, count):
    """d rounded to `count` significant digits, halves up."""
    return d.quantize(Decimal(1).scaleb(d.adjusted() - count + 1), rounding=ROUND_HALF_UP)


def general(v):
    if math.isnan(v):
        return "NAN"
    if math.isinf(v):
        return "INF" if v > 0 else "-INF"
    if v == 0:
        return "0"
    # Eighteen digits of the stored value first, then fifteen.
    d = significant(Decimal("%.17e" % abs(v)), 15).normalize()
    sign = "-" if v < 0 else ""
    exponent = d.adjusted()
    if exponent + 1 > 15 or exponent + 1 < -4:
        digits = "".join(str(x) for x in d.as_tuple().digits)
        mantissa = digits[0] + ("." + digits[1:] if len(digits) > 1 else "")
        return sign + mantissa + "E" + str(exponent)
    return sign + format(d, "f")


def lifted(v):
    bits = struct.unpack("<Q", struct.pack("<d", v))[0]
    return struct.unpack("<d", struct.pack("<Q", (bits + 512) & 0xFFFFFFFFFFFFFFFF))[0]


def round_to_2(v):
    if not math.isfinite(v):
        return v
    s = Decimal(repr(v))
    unit = Decimal("0.01")
    cut = s.quantize(unit, rounding=ROUND_DOWN)
    rest = s - cut
    away = abs(rest) >= unit / 2
    if not away and rest != 0:
        half = cut + (unit / 2 if s >= 0 else -unit / 2)
        away = significant(s, 15) == half and abs(lifted(v)) >= abs(float(half))
    if away:
        cut += unit if s >= 0 else -unit
    return float(cut)


def main():
    for line in sys.stdin:
        line = line.strip()
        if not line:
            continue
        value = float.fromhex(line)
        print(general(value), round_to_2(value).hex())


if __name__ == "__main__":
    main()
