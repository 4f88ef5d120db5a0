/*
 * Checks the CSV output at three levels: the escaping of one text, the line built from one row,
 * and the file a writer leaves on disk. The line tests work in memory, the writer tests in a
 * temporary folder. Those close the writer before they read a file back, because lines wait in its
 * buffer until then.
 */
#include "output/csv_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "output/csv_line.h"
#include "store/byte_buffer.h"
#include "tests/test_support.h"

namespace {

MessageRow rowOf(int64_t timestamp, const char* entryText, uint32_t entryNumber, uint8_t flag,
                 const char* recordText) {
  MessageRow row;
  // A CSV line carries no ordinal, so one fixed value serves here.
  row.ordinal = 1;
  row.timestamp = timestamp;
  row.entryText = Utf8Text(entryText, Utf8Text::kNoMaximum);
  row.entryNumber = entryNumber;
  row.recordFlag = flag;
  row.recordText = Utf8Text(recordText, Utf8Text::kNoMaximum);
  return row;
}

std::string lineOf(const MessageRow& row) {
  std::string line;
  appendCsvLine(line, row);
  return line;
}

// Each carriage return becomes one space and each quote two quotes: two carriage returns and a
// quote give two spaces and two quotes. Line feeds, commas and multi-byte characters stay, as the
// quotes around a field hold them.
TEST(CsvText, EscapesCarriageReturnsAndQuotesOnly) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"", ""},
      {"plain, with comma", "plain, with comma"},
      {"a\"b", "a\"\"b"},
      {"\"\"", "\"\"\"\""},
      {"line\r\nnext", "line \nnext"},
      {"lone\nLF\tand tab", "lone\nLF\tand tab"},
      {"\r\r\"", "  \"\""},
      {"caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(c.out, escapeCsvText(Utf8Text(c.in, Utf8Text::kNoMaximum)));
  }
}

TEST(CsvLine, WorkedExample) {
  EXPECT_EQ("\"09/09/2001 01:46:40\",\"news\",7,1,\"see \"\"page 2\"\" now\"\r\n",
            lineOf(rowOf(1000000000, "news", 7, 1, "see \"page 2\"\rnow")));
}

// The largest 32-bit timestamp, 4294967295, falls on 7 February 2106, which shows that the month
// comes first. A flag of 255 must appear as a number, not as a character.
TEST(CsvLine, FieldsAtTheirLimits) {
  EXPECT_EQ("\"01/01/1970 00:00:00\",\"\",0,0,\"\"\r\n", lineOf(rowOf(0, "", 0, 0, "")));
  EXPECT_EQ("\"02/07/2106 06:28:15\",\"x\",4294967295,255,\"y\"\r\n",
            lineOf(rowOf(4294967295, "x", 4294967295u, 255, "y")));
  // The entry text is escaped like the record text, so the line stays five
  // fields for any CSV reader.
  EXPECT_EQ("\"01/01/1970 00:00:00\",\"say \"\"hi\"\" \n\",1,2,\"\"\r\n",
            lineOf(rowOf(0, "say \"hi\"\r\n", 1, 2, "")));
}

TEST(CsvRowWriter, WritesLinesAtClose) {
  ScopedTempDir dir;
  const std::string path = (dir / "out.csv").string();
  writeFile(path, "old contents that must go");
  CsvRowWriter writer;
  ASSERT_TRUE(writer.open(path));
  writer.writeRow(rowOf(0, "a", 1, 2, "b"));
  // 86400 seconds are one day, hence January 2.
  writer.writeRow(rowOf(86400, "c", 3, 4, "d"));
  EXPECT_TRUE(writer.close());
  EXPECT_EQ(
      "\"01/01/1970 00:00:00\",\"a\",1,2,\"b\"\r\n"
      "\"01/02/1970 00:00:00\",\"c\",3,4,\"d\"\r\n",
      readFile(path));
}

// A hard link to a file loaded as part of the store is that file under
// another name: refused, and left as it was. A copy is another file.
TEST(CsvRowWriter, OpenRefusesAFileToKeep) {
  ScopedTempDir dir;
  writeFile(dir / "store.dat", "store bytes");
  ByteBuffer store;
  ASSERT_EQ(11u, store.loadFile((dir / "store.dat").string()));
  ASSERT_TRUE(store.loadedFrom());
  std::filesystem::create_hard_link(dir / "store.dat", dir / "linked.csv");
  writeFile(dir / "copy.csv", "store bytes");
  // The empty identity stands first: the link must be found behind it, and the copy must not match
  // it.
  const std::optional<FileIdentity> keep[] = {std::nullopt, store.loadedFrom()};

  CsvRowWriter writer;
  EXPECT_FALSE(writer.open((dir / "linked.csv").string(), keep));
  // The refused open left nothing open, so close() reports true and the same writer can open
  // another file below.
  EXPECT_TRUE(writer.close());
  EXPECT_EQ("store bytes", readFile(dir / "store.dat"));

  ASSERT_TRUE(writer.open((dir / "copy.csv").string(), keep));
  writer.writeRow(rowOf(0, "a", 1, 2, "b"));
  EXPECT_TRUE(writer.close());
  EXPECT_EQ("\"01/01/1970 00:00:00\",\"a\",1,2,\"b\"\r\n", readFile(dir / "copy.csv"));
  EXPECT_EQ("store bytes", readFile(dir / "store.dat"));
}

TEST(CsvRowWriter, OpenFailsOnAFolder) {
  ScopedTempDir dir;
  CsvRowWriter writer;
  EXPECT_FALSE(writer.open(dir.path().string()));
}

}  // namespace
