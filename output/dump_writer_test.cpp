/*
 * Checks the exact text of dump lines through a string stream, then uses a stream buffer that
 * fails on demand to show that one lost line leaves the stream usable for the next.
 */
#include "output/dump_writer.h"

#include <gtest/gtest.h>

#include <sstream>
#include <streambuf>
#include <string>

namespace {

MessageRow rowOf(uint64_t ordinal, uint8_t flag, int64_t timestamp, uint32_t entryNumber,
                 const char* entryText, const char* recordText) {
  MessageRow row;
  row.ordinal = ordinal;
  row.recordFlag = flag;
  row.timestamp = timestamp;
  row.entryNumber = entryNumber;
  row.entryText = Utf8Text(entryText, Utf8Text::kNoMaximum);
  row.recordText = Utf8Text(recordText, Utf8Text::kNoMaximum);
  return row;
}

TEST(DumpLine, Lines) {
  // No space parts the last count from the texts, so a text that begins with a digit runs into it:
  // counts 3 and 6 before "1st" read as "3 61st". Counts are in characters: the two-byte letter
  // counts 1, and the digit with the four-byte emoji 2.
  const struct {
    const char* name;
    MessageRow row;
    const char* line;
  } cases[] = {
      {"worked example", rowOf(3, 1, 1000000000, 7, "news", "hello"),
       "3 1 1000000000 7 4 5newshello\n"},
      {"all zero", rowOf(1, 0, 0, 0, "", ""), "1 0 0 0 0 0\n"},
      {"limits", rowOf(4294967296, 255, 4294967295, 4294967295u, "", ""),
       "4294967296 255 4294967295 4294967295 0 0\n"},
      {"counts are characters", rowOf(1, 0, 0, 0, "\xC3\xA9", "9\xF0\x9F\x98\x80"),
       "1 0 0 0 1 2\xC3\xA9"
       "9\xF0\x9F\x98\x80\n"},
      {"nothing escaped", rowOf(2, 0, 0, 0, "1st", "a\"b\r\nc"), "2 0 0 0 3 61sta\"b\r\nc\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::ostringstream stream;
    DumpLineWriter(stream).writeRow(c.row);
    EXPECT_EQ(c.line, stream.str());
  }
}

// A stream buffer that refuses the first `failures` writes, then accepts.
class FlakyBuffer : public std::streambuf {
 public:
  explicit FlakyBuffer(int failures) : failures_(failures) {}
  std::string written;

 protected:
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    if (failures_ > 0) {
      --failures_;
      // Fewer characters taken than offered makes ostream::write set badbit.
      return 0;
    }
    written.append(s, static_cast<size_t>(n));
    return n;
  }
  int_type overflow(int_type c) override {
    // Refuses without using up a failure; only xsputn counts them down.
    if (failures_ > 0) return traits_type::eof();
    written.push_back(traits_type::to_char_type(c));
    return c;
  }

 private:
  int failures_;
};

TEST(DumpLineWriter, AFailedLineDoesNotSilenceTheNext) {
  FlakyBuffer buffer(1);
  std::ostream stream(&buffer);
  DumpLineWriter writer(stream);
  writer.writeRow(rowOf(1, 0, 0, 0, "", "lost"));
  // With badbit left set, the second write would never reach the buffer.
  EXPECT_TRUE(stream.good());
  writer.writeRow(rowOf(2, 0, 0, 0, "", "kept"));
  EXPECT_EQ("2 0 0 0 0 4kept\n", buffer.written);
}

}  // namespace
