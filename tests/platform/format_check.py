#!/usr/bin/env python3
"""Compiles small sources against Platform/Text.h: every format that fits its arguments must
compile, and every one that does not must be refused by the compiler.

Usage: format_check.py --cxx COMPILER --source SOURCE_DIR
"""
import argparse
import concurrent.futures
import os
import re
import subprocess
import sys
import tempfile

PRELUDE = r'''
#include <cstddef>
#include <cstdint>
#include <string_view>
#include "Platform/SecretText.h"
#include "Platform/Text.h"
constexpr char kTable[] = "工程：【%s】 %d";
constexpr const char* Message(int which) { return which == 0 ? "[%s]" : "%d/%d"; }
Text Pass(TFormatString<Text, Text> format) { return Format(format, Text("a"), Text("b")); }
const Text t = "t";
const std::size_t z = 1;
const std::int64_t i64 = 1;
const std::int32_t i32 = 1;
const unsigned u = 1;
const double d = 1;
'''

# Each fits: together they must compile.
GOOD = [
    'Format("100%%")',
    'Format("%s", t)',
    'Format("%s", "literal")',
    'Format("%s", t.c_str())',
    'Format("%-10s|%10s", t, t)',
    'Format("%d %i %+d % d", i32, i32, i32, 1)',
    'Format("%u %x %X %o", u, u, u, u)',
    'Format("%d", u)',
    'Format("%c%c", \'a\', 65)',
    'Format("%hd %hhd", short(1), char(1))',
    'Format("%ld %lu %lx", i64, 1ul, 1l)',
    'Format("%lld %llu %llX", 1ll, 1ull, 1ull)',
    'Format("%zu %zd %zx", z, z, z)',
    'Format("%jd %td", std::intmax_t(1), std::ptrdiff_t(1))',
    'Format("%f %.3f %08.3f %e %g %G %lf", d, d, d, d, d, d, 1.5f)',
    'Format("%Lf", 1.0L)',
    'Format("%*d %.*f %0*llX", 4, 1, 2, d, 8, 1ull)',
    'Format("%p", static_cast<const void*>(&z))',
    'Format(kTable, t, 3)',
    'Format(Message(0), t)',
    'Format(Message(1), 1, 2)',
    'Pass("%s=%s")',
    'Format(RuntimeFormat(t.c_str()))',
]

# What the compiler says when the check refuses a format (and not, say, a misspelt case).
REFUSAL = re.compile(r"FormatDirective|FormatHas|static assert|constant expression")

# Each must be refused.
BAD = [
    ('an integer for %s', 'Format("%s", 3)'),
    ('a Text for %d', 'Format("%d", t)'),
    ('a 64-bit integer for %d', 'Format("%d", i64)'),
    ('a size for %d', 'Format("[%d]", z)'),
    ('an int for %ld', 'Format("%ld", i32)'),
    ('an int for %zu', 'Format("%zu", i32)'),
    ('a long for %lld', 'Format("%lld", i64)'),
    ('an integer for %f', 'Format("%.2f", i32)'),
    ('a double for %d', 'Format("%d", d)'),
    ('a double for %Lf', 'Format("%Lf", d)'),
    ('a Text for %c', 'Format("%c", t)'),
    ('a Text for a * width', 'Format("%*d", t, 1)'),
    ('too few arguments', 'Format("%s and %s", t)'),
    ('too few arguments for a * precision', 'Format("%.*f", d)'),
    ('too many arguments', 'Format("%s", t, t)'),
    ('an argument for a format without directives', 'Format("plain", 1)'),
    ('%% reads no argument', 'Format("%%d", 1)'),
    ('%n', 'Format("%n", static_cast<int*>(nullptr))'),
    ('%ls', 'Format("%ls", t)'),
    ('an unknown conversion', 'Format("%y", 1)'),
    ('a format ending in %', 'Format("50%", 1)'),
    ('a message table', 'Format(kTable, 3, t)'),
    ('a table function', 'Format(Message(1), t, 2)'),
    ('a checked parameter', 'Pass("%s=%d")'),
    ('a format only known at run time', 'Format(t.c_str(), t)'),
    ('a string_view', 'Format("%s", std::string_view("a"))'),
    ('a secret', 'Format("%s", TSecretText("a"))'),
]


def compile_source(cxx, source_dir, body):
    with tempfile.NamedTemporaryFile("w", suffix=".cpp", delete=False) as f:
        f.write(PRELUDE + "void Case() {\n" + body + "\n}\n")
        name = f.name
    try:
        run = subprocess.run([cxx, "-std=c++20", "-fsyntax-only", "-I" + source_dir, name],
                             capture_output=True, text=True)
        return run.returncode, run.stderr
    finally:
        os.unlink(name)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cxx", required=True)
    parser.add_argument("--source", required=True)
    args = parser.parse_args()
    good = "".join("  (void)" + call + ";\n" for call in GOOD)
    jobs = [("the formats that fit", good, 0)] + [(name, "  (void)" + call + ";", 1) for name, call in BAD]
    failures = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        results = pool.map(lambda job: (job, compile_source(args.cxx, args.source, job[1])), jobs)
        for (name, body, must_fail), (code, stderr) in results:
            refused = code != 0 and (not must_fail or REFUSAL.search(stderr) is not None)
            if refused != bool(must_fail):
                failures += 1
                print(("compiled but must not: " if must_fail else "refused but must compile: ") + name)
                print(body)
                print(stderr[:4000])
    print(f"{len(jobs) - failures} of {len(jobs)} sources as expected")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
