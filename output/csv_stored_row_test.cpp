// The CSV lines the export writes straight from stored fields must be the
// lines of the decoded rows, byte for byte.
#include <gtest/gtest.h>

#include <string>

#include "output/csv_line.h"
#include "output/csv_writer.h"
#include "store/walk.h"
#include "support/generated_store.h"
#include "support/store_builder.h"
#include "tests/test_support.h"

namespace {

// The span only points into the string and copies nothing, so the string must outlive every row
// built from it.
std::span<const uint8_t> bytesOf(const std::string& bytes) {
  return {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
}

// Both fields stay borrowed from the arguments, so callers pass named strings, not temporaries.
// The entry number and flag are the largest their types hold, 10 and 3 digits, which fills the
// whole width putLineMiddle allows for each.
StoredRow storedRow(const std::string& entryField, const std::string& recordField) {
  StoredRow row;
  row.ordinal = 1;
  row.timestamp = 1000000000;
  row.entryNumber = 4294967295u;
  row.entryField = bytesOf(entryField);
  row.recordFlag = 255;
  row.recordField = bytesOf(recordField);
  return row;
}

// Both sides end in the same putLine, but the direct one converts and escapes the raw field in one
// go, while the other escapes text that decodeStoredRow has already converted. A difference
// therefore points to the handling of the fields, not to the layout of the line.
void expectSameLine(const StoredRow& row, StoreLayout layout) {
  std::string direct;
  appendCsvLine(direct, row, layout);
  std::string decoded;
  appendCsvLine(decoded, decodeStoredRow(row, layout));
  EXPECT_EQ(decoded, direct);
}

// Stores each unit low byte first, as a UTF-16LE field holds it: U+00E9 becomes E9 00.
std::string units(std::u16string_view text) {
  std::string bytes;
  for (const char16_t unit : text) {
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  return bytes;
}

TEST(CsvStoredRow, FieldsGiveTheDecodedLine) {
  constexpr StoreLayout kCurrent = StoreLayout::Current;
  constexpr StoreLayout kLegacy = StoreLayout::Legacy;
  const std::u16string ascii16 = u"sixteen units ok";
  const struct {
    StoreLayout layout;
    const char* name;
    // Raw field bytes, held as a string so that zero bytes can stand inside. In the current layout
    // a last odd byte belongs to no unit: "A" has 1 / 2 = 0 units and gives an empty text.
    std::string field;
  } cases[] = {
      {kCurrent, "empty", ""},
      {kCurrent, "odd byte only", "A"},
      {kCurrent, "ascii of 7, 8, 9, 16, 17",
       units(u"seven u") + units(u"0") + units(ascii16) + units(u"!")},
      {kCurrent, "quote and CR in every lane", units(u"\"a\rb\"c\rd\"e\rf\"g\rh\"")},
      {kCurrent, "ends at a zero unit", units(u"before") + std::string(2, '\0') + units(u"after")},
      {kCurrent, "odd last byte", units(u"text") + "Z"},
      {kCurrent, "two, three and four bytes",
       units(u"\u00E9t\u00E9 \u043F\u0440\u0438 \u4F60\u597D \U0001F600 ok")},
      {kCurrent, "lone high at the end",
       units(u"abcdefg") + units(std::u16string(1, char16_t(0xD83D)))},
      {kCurrent, "lone low, high before ascii",
       units(std::u16string(1, char16_t(0xDE00))) + units(u"x") +
           units(std::u16string(1, char16_t(0xD83D))) + units(u"yz")},
      {kCurrent, "mixed lanes", units(u"a\u00E9\u4F60b\u00FC\u0436\u3042c\u00E9\u4F60\u00FCd")},
      {kCurrent, "high surrogate last of eight",
       units(u"1234567") + units(std::u16string(1, char16_t(0xD83D))) +
           units(std::u16string(1, char16_t(0xDE00))) + units(u"end")},
      {kLegacy, "empty", ""},
      {kLegacy, "sixteen plain, then a quote", "0123456789abcdef\"tail"},
      {kLegacy, "NUL in the middle", std::string("fifteen bytes..\0hidden", 22)},
      {kLegacy, "quote, CR and 8-bit bytes at the tail", "abcdefghijklmnopqrstu\xE9\"\r"},
      {kLegacy, "CR LF", "one\r\ntwo"},
      {kLegacy, "seventeen", "seventeen bytes.."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.layout == kCurrent ? "current: " : "legacy: ") + c.name);
    // A field shorter than the entry size is taken whole, since substr stops at the end. The copy
    // needs a name because the row points into it.
    const std::string entry = c.field.substr(0, entryTextSize(c.layout));
    expectSameLine(storedRow(entry, c.field), c.layout);
  }
}

TEST(CsvStoredRow, EveryLineOfAGeneratedStore) {
  for (const StoreLayout layout : {StoreLayout::Current, StoreLayout::Legacy}) {
    SCOPED_TRACE(layout == StoreLayout::Current ? "current" : "legacy");
    const StoreBuilder store = generatedStore(layout, 3000, 7);
    ByteBuffer index = bufferOf(store.index());
    ByteBuffer data = bufferOf(store.data());
    std::string direct;
    // All lines go into one string, so a row skipped or repeated by either walk shows up as well
    // as a wrong byte.
    walkStoredRows(index, data, layout,
                   [&direct, layout](const StoredRow& row) { appendCsvLine(direct, row, layout); });
    std::string decoded;
    walkStore(index, data, layout,
              [&decoded](const MessageRow& row) { appendCsvLine(decoded, row); });
    EXPECT_EQ(decoded, direct);
  }
}

// The writer takes long texts in pieces: a surrogate pair and a quote
// across a piece's end, rows across days, all as appendCsvLine has them.
TEST(CsvStoredRow, WriterMatchesAcrossPiecesAndDays) {
  // A piece holds 32768 units. The first ends on the high half at 32767, which is held back, so
  // the second starts there and covers 32767 to 65534. The pair at 65535 then opens the third.
  std::u16string longText(100000, u'a');
  for (const size_t at : {size_t{32767}, size_t{65535}}) {
    longText[at] = char16_t(0xD83D);
    longText[at + 1] = char16_t(0xDE00);
  }
  longText[32766] = u'"';
  const std::string longField = units(longText);
  const std::string entryField = units(u"Chlo\u00E9");

  ScopedTempDir dir;
  CsvRowWriter writer;
  ASSERT_TRUE(writer.open((dir / "out.csv").string()));
  std::string expected;
  StoredRow row = storedRow(entryField, longField);
  // The writer keeps one date cache for all rows, while appendCsvLine starts a new one per line.
  // Steps over midnight, within a day and backwards would expose a stale date.
  for (const int64_t timestamp : {int64_t{86399}, int64_t{86400}, int64_t{86401}, int64_t{3},
                                  int64_t{4294967295}, int64_t{4294967200}}) {
    row.timestamp = timestamp;
    writer.writeRow(row, StoreLayout::Current);
    appendCsvLine(expected, decodeStoredRow(row, StoreLayout::Current));
  }
  // Six lines of about 100,000 bytes stay below kWriteChunk, so the text reaches the file only
  // here, and reading must wait until after it.
  ASSERT_TRUE(writer.close());
  EXPECT_EQ(expected, readFile(dir / "out.csv"));
}

}  // namespace
