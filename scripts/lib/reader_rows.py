"""The rows that scripts/test-readers puts through every CSV reader.

  reader_rows.py store current|legacy FOLDER
      writes a store of the given layout holding the rows below into FOLDER;
  reader_rows.py check current|legacy NAME FORMAT FILE
      checks that FILE, what the reader NAME made of zandrel.csv, holds
      exactly the rows' values. FORMAT: json (a list of rows, each a list
      of five values or an object of five),
      hex (lines "row col hex-of-utf8", 1-based, "-" for a
      missing value) or xlsx (the first sheet).

The texts are the ones readers like to turn into something else: empty
texts, times, numbers with leading zeros, exponents, booleans, the words
readers take for "missing", formulas, padding, quotes, CR, LF, other scripts.
"""

import csv
import datetime
import json
import numbers
import struct
import sys
from pathlib import Path

# (timestamp, entry text, entry number, record flag, record text)
CURRENT_ROWS = [
    # A first row that reads like a header.
    (1000000000, "entry", 0, 0, "record"),
    (1001376000, "", 7, 1, ""),  # 09/25/2001: a day above 12
    (1262354461, "10:30", 1001, 2, "5pm"),
    (0, "007", 4294967295, 255, "1e5"),
    (4294967295, "TRUE", 42, 3, "FALSE"),
    (1300000000, "NA", 1, 4, "NULL"),
    (1300000001, "NaN", 2, 5, "n/a"),
    (1300000002, "#N/A", 3, 6, "None"),
    (1300000003, "=SUM(1,2)", 4, 7, "+1"),
    (1300000004, "-1", 5, 8, "1/2"),
    (1300000005, "  padded  ", 6, 9, "   "),
    (1300000006, 'say "hi"', 8, 10, '"'),
    (1300000007, '""', 9, 11, 'he said ""no"", twice'),
    (1300000008, "CR\rhere", 10, 12, "line one\r\nline two\rline three"),
    (1300000009, "LF\nhere", 11, 13, "\n"),
    (1300000010, "a,b", 12, 14, "ends in a line feed\n"),
    (1300000011, "Grüße", 13, 15, "Привет, мир! 日本語のテキスト 😀 ok"),
    (1300000012, "C:\\path\\", 14, 16, "back\\slash \\\" and a \ttab"),
    (1300000013, "# not a comment", 15, 17, "it's 3.14 or 3,14"),
    (1300000014, "twenty-unit-entry-ok", 16, 18, "x" * 3000),
]

# Legacy texts are 8-bit bytes; these are windows-1252.
LEGACY_ROWS = [
    (1000000000, "entry", 0, 0, "record"),
    (1001376000, "", 7, 1, ""),
    (1262354461, "café", 1001, 2, "€ 5, naïve \"Zoë\""),
    (1300000000, "NA", 1, 4, "NULL"),
    (1300000001, "10:30", 2, 5, "line one\r\nline two"),
]
LEGACY_ENCODING = "cp1252"


def rows_of(layout):
    return CURRENT_ROWS if layout == "current" else LEGACY_ROWS


def encode(text, layout):
    return text.encode("utf-16-le" if layout == "current" else LEGACY_ENCODING)


def write_store(layout, folder):
    """One block of entries and their records, in the documented layout."""
    rows = rows_of(layout)
    entry_text_size = 41 if layout == "current" else 16
    data = bytearray()
    entries = bytearray()
    for timestamp, entry, number, flag, record in rows:
        text = encode(record, layout)
        # A legacy record length counts one byte more than its text.
        length = len(text) if layout == "current" else len(text) + 1
        offset = len(data)
        data += bytes(6) + struct.pack("<IB", length, flag) + text
        field = encode(entry, layout)
        assert len(field) <= entry_text_size
        entries += bytes(1) + struct.pack("<III", offset, timestamp, number)
        entries += field + bytes(entry_text_size - len(field))
    index = bytes(72) + struct.pack("<I", 76)
    index += struct.pack("<I4xh7x", 0, len(rows)) + entries
    base = "zandrel5" if layout == "current" else "zandrel"
    folder = Path(folder)
    folder.mkdir(parents=True, exist_ok=True)
    (folder / (base + ".idx")).write_bytes(index)
    (folder / (base + ".dat")).write_bytes(bytes(data))


def expected_rows(layout):
    """The values a reader must give: the date in UTC, CR as a blank."""
    result = []
    for timestamp, entry, number, flag, record in rows_of(layout):
        date = datetime.datetime.fromtimestamp(timestamp, datetime.timezone.utc)
        result.append([date.strftime("%m/%d/%Y %H:%M:%S"), entry.replace("\r", " "),
                       str(number), str(flag), record.replace("\r", " ")])
    return result


def as_text(value):
    # Whole numbers may come back as numbers; anything else (None, NaN, a
    # float, a date) is not what the file holds.
    if isinstance(value, numbers.Integral) and not isinstance(value, bool):
        return str(int(value))
    return value


def read_rows(form, path):
    if form == "json":
        # Lists of values, or objects of column name and value in order.
        rows = json.loads(Path(path).read_text(encoding="utf-8"))
        return [list(row.values()) if isinstance(row, dict) else row for row in rows]
    if form == "hex":
        cells = {}
        for line in Path(path).read_text(encoding="ascii").splitlines():
            row, col, *hex_text = line.split()
            text = hex_text[0] if hex_text else ""
            # "-" stands for a missing value.
            value = None if text == "-" else bytes.fromhex(text).decode("utf-8")
            cells.setdefault(int(row) - 1, {})[int(col) - 1] = value
        return [[cells[r][c] for c in sorted(cells[r])] for r in sorted(cells)]
    if form == "xlsx":
        import openpyxl
        sheet = openpyxl.load_workbook(path, read_only=True).worksheets[0]
        # A spreadsheet keeps no empty text: an empty cell is one.
        return [["" if v is None else v for v in row]
                for row in sheet.iter_rows(values_only=True)]
    if form.startswith("csv:"):
        with open(path, newline="", encoding=form[4:]) as f:
            return list(csv.reader(f))
    raise SystemExit("unknown format " + form)


def check(layout, name, form, path):
    expected = expected_rows(layout)
    got = [[as_text(v) for v in row] for row in read_rows(form, path)]
    if len(got) != len(expected):
        print(f"{name}: {len(got)} rows, expected {len(expected)}", file=sys.stderr)
        return 1
    for number, (want, have) in enumerate(zip(expected, got), 1):
        if want != have:
            print(f"{name}: row {number} is {have!r},\n  expected {want!r}", file=sys.stderr)
            return 1
    print(f"{name} ({layout}): {len(got)} rows, every value exact")
    return 0


def main(argv):
    if len(argv) == 4 and argv[1] == "store":
        write_store(argv[2], argv[3])
        return 0
    if len(argv) == 6 and argv[1] == "check":
        return check(argv[2], argv[3], argv[4], argv[5])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
