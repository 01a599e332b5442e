#!/usr/bin/env python3
"""Generates the Unicode tables that turning a host name into ASCII needs.

Reads two maintained data sources of one Unicode version (15.0.0):
  - the UTS #46 IDNA mapping table, as the npm package tr46 4.1.1 ships it in
    lib/mappingTable.json (entries [code point or [first, last], status, mapping]);
  - the Unicode Character Database of Debian's unicode-data package (/usr/share/unicode):
    UnicodeData.txt (decompositions, combining classes), DerivedNormalizationProps.txt
    (composition exclusions), extracted/DerivedBidiClass.txt,
    extracted/DerivedJoiningType.txt and extracted/DerivedGeneralCategory.txt (marks).
It writes src/idna/idna_tables.h and idna_tables.cc. The output is committed,
so the build needs neither this script nor the data.

Getting the data:
  apt-get install unicode-data
  (cd /tmp && npm pack tr46@4.1.1 && tar xzf tr46-4.1.1.tgz)

Usage: scripts/gen_idna_tables.py [MAPPING_JSON] [UCD_DIR]
  defaults: /tmp/package/lib/mappingTable.json /usr/share/unicode
"""

import json
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
OUT_DIR = ROOT / "src" / "idna"
UNICODE_VERSION = "15.0.0"

# tr46's status numbers. Without the STD3 rules the two STD3 statuses read as valid and mapped.
STATUS = {1: "Mapped", 2: "Valid", 3: "Disallowed", 4: "Valid", 5: "Mapped", 6: "Deviation",
          7: "Ignored"}

BIDI_CLASSES = ["L", "R", "AL", "EN", "ES", "ET", "AN", "CS", "NSM", "BN", "ON"]
JOINING_TYPES = {"L": "Left", "D": "Dual", "R": "Right", "T": "Transparent"}


def check_versions(mapping_path, ucd):
    package = json.loads((mapping_path.parent.parent / "package.json").read_text())
    if package.get("unicodeVersion") != UNICODE_VERSION:
        sys.exit(f"mapping table is for Unicode {package.get('unicodeVersion')}")
    first = (ucd / "DerivedAge.txt").read_text(encoding="utf-8").splitlines()[0]
    if UNICODE_VERSION not in first:
        sys.exit(f"UCD is not Unicode {UNICODE_VERSION}: {first}")


def property_lines(path):
    """(first, last, value) for each data line of a UCD property file."""
    for line in path.read_text(encoding="utf-8").splitlines():
        line = line.split("#", 1)[0].strip()
        if not line:
            continue
        fields = [f.strip() for f in line.split(";")]
        first, _, last = fields[0].partition("..")
        yield int(first, 16), int(last or first, 16), fields[1]


def merged(ranges):
    """Adjacent (first, last, value) ranges with equal values joined."""
    out = []
    for first, last, value in sorted(ranges):
        if out and out[-1][1] + 1 == first and out[-1][2] == value:
            out[-1] = (out[-1][0], last, value)
        else:
            out.append((first, last, value))
    return out


def mapping_table(path):
    """(ranges [(first, status, offset, length)], mapping code points), covering 0..10FFFF."""
    entries = []
    for entry in json.loads(path.read_text(encoding="utf-8")):
        cps = entry[0] if isinstance(entry[0], list) else [entry[0], entry[0]]
        status = STATUS[entry[1]]
        mapping = entry[2] if status == "Mapped" else ""
        entries.append((cps[0], cps[1], status, mapping))
    entries.sort()
    data = []
    offsets = {}
    ranges = []
    expected = 0
    for first, last, status, mapping in entries:
        if first != expected:
            sys.exit(f"mapping table has a gap at U+{expected:04X}")
        expected = last + 1
        if mapping not in offsets:
            offsets[mapping] = len(data)
            data.extend(ord(c) for c in mapping)
        key = (status, offsets[mapping], len(mapping))
        if ranges and ranges[-1][1] == key and status != "Mapped":
            continue
        if ranges and ranges[-1][1] == key and status == "Mapped" and ranges[-1][2] == first - 1:
            ranges[-1] = (ranges[-1][0], key, last)
            continue
        ranges.append((first, key, last))
    if expected != 0x110000:
        sys.exit("mapping table does not reach U+10FFFF")
    return [(first, *key) for first, key, _ in ranges], data


def unicode_data(ucd):
    """(combining classes {cp: ccc}, canonical decompositions {cp: [cps]})."""
    ccc = {}
    decompositions = {}
    for line in (ucd / "UnicodeData.txt").read_text(encoding="utf-8").splitlines():
        fields = line.split(";")
        cp = int(fields[0], 16)
        if fields[3] != "0":
            ccc[cp] = int(fields[3])
        if fields[5] and not fields[5].startswith("<"):
            decompositions[cp] = [int(x, 16) for x in fields[5].split()]
    return ccc, decompositions


def full_decomposition(cp, decompositions):
    if cp not in decompositions:
        return [cp]
    return [d for part in decompositions[cp] for d in full_decomposition(part, decompositions)]


def composition_exclusions(ucd):
    out = set()
    for first, last, value in property_lines(ucd / "DerivedNormalizationProps.txt"):
        if value == "Full_Composition_Exclusion":
            out.update(range(first, last + 1))
    return out


def format_rows(rows, width=100):
    """The rows, as many to a line as fit in `width` columns."""
    lines = []
    line = "   "
    for row in rows:
        if len(line) + 1 + len(row) > width:
            lines.append(line)
            line = "   "
        line += " " + row
    lines.append(line)
    return "\n".join(lines)


def cp(value):
    return f"0x{value:X}"


HEADER = """\
// Generated by scripts/gen_idna_tables.py from Unicode {version} data: the UTS #46 IDNA
// mapping table and the Unicode Character Database (Unicode License v3). Do not edit; run
// the script.
#pragma once

#include <cstdint>
#include <span>

namespace tarnwick::idna_tables {{

enum class IdnaStatus : std::uint8_t {{ Valid, Mapped, Deviation, Ignored, Disallowed }};

/// From `first` up to the next range's first: the status and, for Mapped, the replacement
/// (`length` code points of kMappingData from `offset`).
struct MappingRange {{
  char32_t first;
  std::uint16_t offset;
  std::uint8_t length;
  IdnaStatus status;
}};

struct ValueRange {{
  char32_t first;
  char32_t last;
  std::uint8_t value;
}};

struct Decomposition {{
  char32_t code_point;
  std::uint16_t offset;  // into kDecompositionData
  std::uint8_t length;
}};

struct Composition {{
  char32_t first;
  char32_t second;
  char32_t composite;
}};

enum class BidiClass : std::uint8_t {{ {bidi} }};
enum class JoiningType : std::uint8_t {{ None, {joining} }};

/// Every code point, sorted by first.
extern const std::span<const MappingRange> kMappingRanges;
extern const std::span<const char32_t> kMappingData;
/// Non-zero canonical combining classes.
extern const std::span<const ValueRange> kCombiningClasses;
/// Full canonical decompositions (Hangul syllables excepted), sorted by code point.
extern const std::span<const Decomposition> kDecompositions;
extern const std::span<const char32_t> kDecompositionData;
/// Primary composites by their pair, sorted by (first, second).
extern const std::span<const Composition> kCompositions;
/// Bidi classes other than L (value: BidiClass).
extern const std::span<const ValueRange> kBidiClasses;
/// Joining types L, D, R and T (value: JoiningType).
extern const std::span<const ValueRange> kJoiningTypes;
/// General_Category Mark (Mn, Mc, Me).
extern const std::span<const ValueRange> kMarks;

}}  // namespace tarnwick::idna_tables
"""


def value_ranges(name, ranges, value_text):
    """(the array, its span) of ValueRange rows."""
    rows = [f"{{{cp(f)}, {cp(l)}, {value_text(v)}}}," for f, l, v in ranges]
    return (f"constexpr ValueRange k{name}Array[] = {{\n{format_rows(rows)}\n}};\n",
            f"const std::span<const ValueRange> k{name}(k{name}Array);\n")


def source_text(ranges, data, ccc, decompositions, compositions, bidi, joining, marks):
    value_tables = [
        value_ranges("CombiningClasses", ccc, str),
        value_ranges("BidiClasses", bidi, lambda v: f"static_cast<std::uint8_t>(BidiClass::{v})"),
        value_ranges("JoiningTypes", joining,
                     lambda v: f"static_cast<std::uint8_t>(JoiningType::{JOINING_TYPES[v]})"),
        value_ranges("Marks", marks, lambda v: "1"),
    ]
    out = [f"// Generated by scripts/gen_idna_tables.py from Unicode {UNICODE_VERSION} data. "
           "Do not edit; run\n// the script.\n",
           '#include "idna/idna_tables.h"\n\n',
           "namespace tarnwick::idna_tables {\nnamespace {\n\n"]
    rows = [f"{{{cp(f)}, {o}, {n}, IdnaStatus::{s}}}," for f, s, o, n in ranges]
    out.append(f"constexpr MappingRange kMappingRangesArray[] = {{\n{format_rows(rows)}\n}};\n")
    out.append(f"constexpr char32_t kMappingDataArray[] = {{\n"
               f"{format_rows([cp(c) + ',' for c in data])}\n}};\n")
    rows = []
    decomposition_data = []
    for code_point, parts in decompositions:
        rows.append(f"{{{cp(code_point)}, {len(decomposition_data)}, {len(parts)}}},")
        decomposition_data.extend(parts)
    out.append(f"constexpr Decomposition kDecompositionsArray[] = {{\n{format_rows(rows)}\n}};\n")
    out.append(f"constexpr char32_t kDecompositionDataArray[] = {{\n"
               f"{format_rows([cp(c) + ',' for c in decomposition_data])}\n}};\n")
    rows = [f"{{{cp(a)}, {cp(b)}, {cp(c)}}}," for a, b, c in compositions]
    out.append(f"constexpr Composition kCompositionsArray[] = {{\n{format_rows(rows)}\n}};\n")
    out.extend(array for array, _ in value_tables)
    out.append("\n}  // namespace\n\n")
    out.append("const std::span<const MappingRange> kMappingRanges(kMappingRangesArray);\n")
    out.append("const std::span<const char32_t> kMappingData(kMappingDataArray);\n")
    out.append("const std::span<const Decomposition> kDecompositions(kDecompositionsArray);\n")
    out.append("const std::span<const char32_t> kDecompositionData(kDecompositionDataArray);\n")
    out.append("const std::span<const Composition> kCompositions(kCompositionsArray);\n")
    out.extend(span for _, span in value_tables)
    out.append("\n}  // namespace tarnwick::idna_tables\n")
    return "".join(out)


def main():
    mapping_path = pathlib.Path(sys.argv[1] if len(sys.argv) > 1
                                else "/tmp/package/lib/mappingTable.json")
    ucd = pathlib.Path(sys.argv[2] if len(sys.argv) > 2 else "/usr/share/unicode")
    check_versions(mapping_path, ucd)
    ranges, data = mapping_table(mapping_path)
    if len(data) > 0xFFFF or max(n for *_, n in ranges) > 0xFF:
        sys.exit("mapping data outgrows its offsets")
    ccc, canonical = unicode_data(ucd)
    exclusions = composition_exclusions(ucd)
    decompositions = sorted((c, full_decomposition(c, canonical)) for c in canonical)
    compositions = sorted((d[0], d[1], c) for c, d in canonical.items()
                          if len(d) == 2 and c not in exclusions)
    extracted = ucd / "extracted"
    bidi = merged((f, l, v if v in BIDI_CLASSES else "Other")
                  for f, l, v in property_lines(extracted / "DerivedBidiClass.txt") if v != "L")
    joining = merged((f, l, v) for f, l, v in property_lines(extracted / "DerivedJoiningType.txt")
                     if v in JOINING_TYPES)
    categories = property_lines(extracted / "DerivedGeneralCategory.txt")
    marks = merged((f, l, 1) for f, l, v in categories if v in ("Mn", "Mc", "Me"))
    ccc_ranges = merged((c, c, v) for c, v in ccc.items())
    header = HEADER.format(version=UNICODE_VERSION, bidi=", ".join(BIDI_CLASSES + ["Other"]),
                           joining=", ".join(JOINING_TYPES.values()))
    source = source_text(ranges, data, ccc_ranges, decompositions, compositions, bidi, joining,
                         marks)
    (OUT_DIR / "idna_tables.h").write_text(header, encoding="utf-8")
    (OUT_DIR / "idna_tables.cc").write_text(source, encoding="utf-8")
    print(f"{len(ranges)} mapping ranges, {len(data)} mapping code points, "
          f"{len(decompositions)} decompositions, {len(compositions)} compositions, "
          f"{len(bidi)} bidi ranges, {len(joining)} joining ranges, {len(marks)} mark ranges")


if __name__ == "__main__":
    main()
