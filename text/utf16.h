#ifndef TEXT_UTF16_H_
#define TEXT_UTF16_H_

#include <cstddef>
#include <cstdint>
#include <limits>

// UTF-16LE to UTF-8: the one set of rules that the text value and the CSV
// export both follow, so that both turn the same units into the same bytes.
// Units are little-endian byte pairs on any host; `count` is in units.
namespace utf16 {

constexpr uint32_t kReplacement = 0xFFFD;

// The longest UTF-8 form, without its NUL, that a text holds: its size with
// the NUL must fit in 32 bits. A longer one converts to the empty text.
constexpr uint64_t kMaxTextBytes = std::numeric_limits<uint32_t>::max() - 1;

inline uint32_t unitAt(const uint8_t* units, size_t i) {
  return uint32_t{units[2 * i]} | (uint32_t{units[2 * i + 1]} << 8);
}

struct CodePoint {
  uint32_t value;
  uint32_t units;  // 1, or 2 for a surrogate pair
};

// The code point at unit i of `count`: a pair takes two units, an unpaired
// surrogate becomes U+FFFD and takes one.
inline CodePoint decodeAt(const uint8_t* units, size_t i, size_t count) {
  const uint32_t first = unitAt(units, i);
  if (first - 0xD800 > 0x7FF) return {first, 1};  // not a surrogate
  if (first <= 0xDBFF && i + 1 < count) {
    const uint32_t low = unitAt(units, i + 1);
    if (low - 0xDC00 <= 0x3FF) return {0x10000 + ((first - 0xD800) << 10) + (low - 0xDC00), 2};
  }
  return {kReplacement, 1};
}

// Whether the unit at i is a surrogate without its other half: what
// decodeAt turns into U+FFFD. A text holding one is not well-formed.
inline bool unpairedAt(const uint8_t* units, size_t i, size_t count) {
  return unitAt(units, i) - 0xD800 <= 0x7FF && decodeAt(units, i, count).units == 1;
}

// UTF-8 form of a code point:
//   U+0000-U+007F      0xxxxxxx
//   U+0080-U+07FF      110xxxxx 10xxxxxx
//   U+0800-U+FFFF      1110xxxx 10xxxxxx 10xxxxxx
//   U+10000-U+10FFFF   11110xxx 10xxxxxx 10xxxxxx 10xxxxxx
inline uint32_t encodedLength(uint32_t cp) {
  if (cp < 0x80) return 1;
  if (cp < 0x800) return 2;
  if (cp < 0x10000) return 3;
  return 4;
}

inline char* encode(uint32_t cp, char* out) {
  auto put = [&out](uint32_t byte) { *out++ = static_cast<char>(static_cast<uint8_t>(byte)); };
  if (cp < 0x80) {
    put(cp);
  } else if (cp < 0x800) {
    put(0xC0 | (cp >> 6));
    put(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    put(0xE0 | (cp >> 12));
    put(0x80 | ((cp >> 6) & 0x3F));
    put(0x80 | (cp & 0x3F));
  } else {
    put(0xF0 | (cp >> 18));
    put(0x80 | ((cp >> 12) & 0x3F));
    put(0x80 | ((cp >> 6) & 0x3F));
    put(0x80 | (cp & 0x3F));
  }
  return out;
}

// UTF-8 of a unit that is no surrogate, its 1 to 3 bytes from the lowest up,
// and their number; without branches, since text of several scripts mixes
// the three lengths unpredictably.
inline uint32_t bmpForm(uint32_t unit) {
  const uint32_t two = (0xC0 | (unit >> 6)) | ((0x80 | (unit & 0x3F)) << 8);
  const uint32_t three =
      (0xE0 | (unit >> 12)) | ((0x80 | ((unit >> 6) & 0x3F)) << 8) | ((0x80 | (unit & 0x3F)) << 16);
  return unit < 0x80 ? unit : unit < 0x800 ? two : three;
}

inline uint32_t bmpLength(uint32_t unit) { return 1u + (unit >= 0x80) + (unit >= 0x800); }

// The number of units before the first zero unit; `count` without one.
size_t unitsBeforeZero(const uint8_t* units, size_t count);

// What `count` units, zero units included, convert to.
struct Utf8Size {
  uint64_t bytes;
  uint64_t chars;
  uint64_t multiByteChars;  // those of two bytes or more
};
Utf8Size utf8Size(const uint8_t* units, size_t count);

// Whether the units before the first zero unit convert to more than
// kMaxTextBytes. Only a text of nearly 3 GiB can; a shorter one is not read.
bool beyondTextLimit(const uint8_t* units, size_t count);

}  // namespace utf16

#endif  // TEXT_UTF16_H_
