/*
 * Exercises both readers on buffers that hold more than the field, so a read beyond the width
 * shows up in the text and a wrong step shows up in the cursor. The last test covers widths that
 * cannot be read at all.
 */
#include "store/text_fields.h"

#include <gtest/gtest.h>

#include <string>

#include "support/store_builder.h"

namespace {

// A field's bytes, and the text and character count read from it.
struct FieldCase {
  const char* name;
  std::string field;
  std::string text;
  // Characters, not bytes: C3 A9 counts as 1, and so does a lone E9.
  uint32_t chars;
};

TEST(TextFields, NarrowField) {
  const FieldCase cases[] = {
      {"ends at NUL", std::string("AB\0xxxxxxxxxxxxx", 16), "AB", 2},
      {"no NUL", "0123456789abcdef", "0123456789abcdef", 16},
      {"starts with NUL", std::string("\0AB", 3) + std::string(13, 'x'), "", 0},
      {"utf-8 bytes", std::string("\xC3\xA9\0\0", 4), "\xC3\xA9", 1},
      {"8-bit bytes", std::string("caf\xE9\0\0", 6), "caf\xE9", 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ByteBuffer buffer = bufferOf(c.field + "tail");
    const auto width = static_cast<uint32_t>(c.field.size());
    const Utf8Text text = readNarrowText(buffer, width);
    EXPECT_EQ(c.text, text.cStr());
    EXPECT_EQ(c.chars, text.charCount());
    EXPECT_EQ(width, buffer.cursor());
  }
}

// A field of `width` bytes: `units` (little-endian bytes) and zero padding.
std::string wideField(const std::string& units, size_t width = 41) {
  std::string field = units;
  // The default width of 41 is odd: 20 whole units and one spare byte that can form no unit.
  field.resize(width, '\0');
  return field;
}

TEST(TextFields, WideField) {
  std::string twentyA;
  // The explicit length 2 keeps the zero byte; a plain literal would stop at it.
  for (int i = 0; i < 20; ++i) twentyA += std::string("A\0", 2);
  // In the "pair" case the units are D83D and DE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, four
  // UTF-8 bytes but one character.
  const FieldCase cases[] = {
      {"ends at zero unit", wideField(std::string("H\0i\0\0\0X\0", 8)), "Hi", 2},
      {"twenty units, last byte 0", twentyA + std::string(1, '\0'), std::string(20, 'A'), 20},
      {"twenty units, last byte not 0", twentyA + "Z", std::string(20, 'A'), 20},
      {"latin", wideField(std::string("\xE9\0", 2)), "\xC3\xA9", 1},
      {"pair", wideField(std::string("\x3D\xD8\x00\xDE", 4)), "\xF0\x9F\x98\x80", 1},
      {"lone high", wideField(std::string("\x00\xD8\x41\x00", 4)),
       "\xEF\xBF\xBD"
       "A",
       2},
      {"pair cut by the field end", wideField(std::string("A\0\x3D\xD8", 4), 4), "A\xEF\xBF\xBD",
       2},
      {"first unit zero", wideField(std::string("\0\0A\0", 4)), "", 0},
      {"one byte", "Q", "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Bytes behind the field must never be read into the text.
    ByteBuffer buffer = bufferOf(c.field + std::string("B\0C\0", 4));
    const auto width = static_cast<uint32_t>(c.field.size());
    const Utf8Text text = readWideText(buffer, width);
    EXPECT_EQ(c.text, text.cStr());
    EXPECT_EQ(c.chars, text.charCount());
    EXPECT_EQ(width, buffer.cursor());
  }
}

TEST(TextFields, FieldThatDoesNotFitIsEmptyAndConsumesNothing) {
  // After the skip 3 bytes remain, so 5 is too wide; 4294967295 added to cursor 1 would wrap to 0
  // in 32 bits.
  for (const uint32_t width : {0u, 5u, 4294967295u}) {
    SCOPED_TRACE(width);
    ByteBuffer buffer = bufferOf(std::string("A\0B\0", 4));
    buffer.skip(1);
    EXPECT_STREQ("", readNarrowText(buffer, width).cStr());
    EXPECT_STREQ("", readWideText(buffer, width).cStr());
    // Starting from 1 rather than 0 tells an untouched cursor from a reset one.
    EXPECT_EQ(1u, buffer.cursor());
  }
}

}  // namespace
