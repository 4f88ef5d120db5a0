/*
 * Checks how a text value is built from bytes and from UTF-16, and what it then reports: its
 * bytes, character count, table of multi-byte offsets and malformed flag. The byte scan is tested
 * first, on complete and broken sequences. The UTF-16 tests then lean on it, scanning the
 * converter's output again and expecting the same counts and offsets. Expected sizes include the
 * closing NUL, except for the empty value, whose size is 0.
 */
#include "text/utf8_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Copies the offset table so that it can be compared as a vector. Without multi-byte characters
// the table is null and the count 0, which gives an empty vector.
std::vector<uint32_t> offsetsOf(const Utf8Text& text) {
  return std::vector<uint32_t>(text.multiByteOffsets(),
                               text.multiByteOffsets() + text.multiByteCount());
}

TEST(Utf8Text, EmptyValue) {
  const Utf8Text empty;
  EXPECT_STREQ("", empty.cStr());
  EXPECT_EQ(0u, empty.charCount());
  EXPECT_EQ(0u, empty.byteSize());
  EXPECT_EQ(0u, empty.multiByteCount());
  EXPECT_EQ(nullptr, empty.multiByteOffsets());
  // A null source, and one where no byte is taken, give the same value as the default constructor:
  // size 0, not 1 for a lone NUL.
  EXPECT_EQ(0u, Utf8Text(nullptr, Utf8Text::kNoMaximum).byteSize());
  EXPECT_EQ(0u, Utf8Text("", Utf8Text::kNoMaximum).byteSize());
}

TEST(Utf8Text, MovingHandsOverTheStorage) {
  Utf8Text source("caf\xC3\xA9", Utf8Text::kNoMaximum);
  // Taken before the move, so that an equal address afterwards shows that the buffer changed hands
  // and was not copied.
  const char* bytes = source.cStr();
  Utf8Text target = std::move(source);
  EXPECT_EQ(bytes, target.cStr());
  EXPECT_EQ(4u, target.charCount());
  EXPECT_STREQ("",
               source.cStr());  // NOLINT(bugprone-use-after-move): the moved-from value is empty
}

// How bytes divide into characters, complete and malformed alike.
TEST(Utf8Text, DividesBytesIntoCharacters) {
  const struct {
    const char* name;
    // The literals are split before letters such as A and b because these are hex digits, which
    // the escape in front would otherwise swallow.
    std::string bytes;
    uint32_t chars;
    // Byte positions of the characters that start at 0x80 or above. In "mixed", a is at 0, the
    // three-byte character at 1, b at 4 and the four-byte one at 5, which leaves 1 and 5.
    std::vector<uint32_t> offsets;
    bool malformed;
  } cases[] = {
      {"ascii", "abc", 3, {}, false},
      {"two-byte", "\xC3\xA9", 1, {0}, false},
      {"mixed",
       "a\xE2\x82\xAC"
       "b\xF0\x9F\x98\x80",
       4,
       {1, 5},
       false},
      {"five and six byte forms", "\xF8\x80\x80\x80\x80\xFC\x80\x80\x80\x80\x80", 2, {0, 5}, false},
      {"lead without continuation", "caf\xE9", 4, {3}, true},
      {"lead cut short",
       "\xE2\x82"
       "A",
       2,
       {0},
       true},
      {"lead then ascii",
       "\xC3"
       "A",
       2,
       {0},
       true},
      {"stray continuations",
       "\x80\x80"
       "A",
       3,
       {0, 1},
       true},
      {"more continuations than announced", "\xC3\xA9\xA9", 2, {0, 2}, true},
      {"fe and ff", "\xFE\xFF", 2, {0, 1}, true},
      {"lead at the end", "ab\xF0", 3, {2}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The constructor measures its source up to the NUL, so a case must not contain a zero byte.
    const Utf8Text text(c.bytes.c_str(), Utf8Text::kNoMaximum);
    EXPECT_EQ(c.bytes, text.cStr());
    EXPECT_EQ(c.bytes.size() + 1, text.byteSize());
    EXPECT_EQ(c.chars, text.charCount());
    EXPECT_EQ(c.offsets, offsetsOf(text));
    EXPECT_EQ(c.malformed, text.malformed());
  }
}

TEST(Utf8Text, SequenceLengthFollowsTheSameDivision) {
  const Utf8Text wellFormed("a\xE2\x82\xAC", Utf8Text::kNoMaximum);
  EXPECT_EQ(1u, wellFormed.sequenceLength(wellFormed.cStr(), 0));
  // In a well-formed value the lead byte alone decides the length.
  EXPECT_EQ(3u, wellFormed.sequenceLength(wellFormed.cStr(), 1));
  EXPECT_EQ(1u, wellFormed.sequenceLength(wellFormed.cStr(), 5));  // at byteSize

  const Utf8Text malformed(
      "\xE2\x82"
      "A\xC3",
      Utf8Text::kNoMaximum);
  // The lead byte announces three bytes, but the A after the second is no continuation byte, so
  // the character has two.
  EXPECT_EQ(2u, malformed.sequenceLength(malformed.cStr(), 0));
  EXPECT_EQ(1u, malformed.sequenceLength(malformed.cStr(), 2));
  EXPECT_EQ(1u, malformed.sequenceLength(malformed.cStr(), 3));  // stops at the NUL
}

// The limit counts characters, not bytes: two of them take 2 + 1 bytes here, and the NUL makes the
// size 4.
TEST(Utf8Text, MaxCharsEndsTheScanAtACharacter) {
  const Utf8Text text(
      "\xC3\xA9"
      "bc",
      2);
  EXPECT_STREQ(
      "\xC3\xA9"
      "b",
      text.cStr());
  EXPECT_EQ(2u, text.charCount());
  EXPECT_EQ(4u, text.byteSize());
  EXPECT_EQ(0u, Utf8Text("abc", 0).byteSize());
}

TEST(Utf8Text, FromUtf16) {
  const struct {
    const char* name;
    std::u16string units;
    std::string utf8;
    uint32_t chars;
  } cases[] = {
      {"ascii", u"Hi", "Hi", 2},
      {"latin", u"\u00E9", "\xC3\xA9", 1},
      {"bmp edge", u"\u07FF\u0800\uFFFF", "\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF", 3},
      {"pair", u"\U0001F600", "\xF0\x9F\x98\x80", 1},
      {"highest pair", u"\U0010FFFF", "\xF4\x8F\xBF\xBF", 1},
      {"lone high then letter", std::u16string{0xD800, u'A'},
       "\xEF\xBF\xBD"
       "A",
       2},
      {"lone high at end", std::u16string{u'A', 0xDBFF}, "A\xEF\xBF\xBD", 2},
      {"lone low", std::u16string{0xDC00, 0xDC00}, "\xEF\xBF\xBD\xEF\xBF\xBD", 2},
      {"reversed pair", std::u16string{0xDE00, 0xD83D}, "\xEF\xBF\xBD\xEF\xBF\xBD", 2},
      {"high high low", std::u16string{0xD83D, 0xD83D, 0xDE00}, "\xEF\xBF\xBD\xF0\x9F\x98\x80", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Utf8Text text = Utf8Text::fromUtf16(c.units);
    EXPECT_EQ(c.utf8, text.cStr());
    EXPECT_EQ(c.chars, text.charCount());
    // An unpaired surrogate has become U+FFFD, itself a complete three-byte sequence, so the
    // result is well-formed.
    EXPECT_FALSE(text.malformed());
    // The converter counts as it encodes; the counts and table must equal
    // what the byte scan finds in its output.
    const Utf8Text rescanned(text.cStr(), Utf8Text::kNoMaximum);
    EXPECT_EQ(rescanned.byteSize(), text.byteSize());
    EXPECT_EQ(rescanned.charCount(), text.charCount());
    EXPECT_EQ(offsetsOf(rescanned), offsetsOf(text));
  }
  EXPECT_EQ(0u, Utf8Text::fromUtf16(u"").byteSize());
  // The explicit length of 5 carries the zero unit into the string; without it the string would
  // end at ab and the cut would go untested.
  EXPECT_STREQ("ab", Utf8Text::fromUtf16(std::u16string(u"ab\0cd", 5)).cStr());
  EXPECT_EQ(3u, Utf8Text::fromUtf16(std::u16string(u"ab\0cd", 5)).byteSize());
}

}  // namespace
