#ifndef STORE_UTF16_H_
#define STORE_UTF16_H_

#include <bit>
#include <cstdint>
#include <cstring>

// The pieces of UTF-16LE to UTF-8 conversion that Utf8Text and the CSV
// export share, so that both turn the same units into the same bytes.
namespace utf16 {

constexpr uint32_t kReplacement = 0xFFFD;

// Word-at-a-time reads for the fast paths. They read in the machine's byte
// order, so they are used only where that order is little-endian; elsewhere
// the byte-by-byte code does all the work.
constexpr bool kWordFastPath = std::endian::native == std::endian::little;

inline uint32_t unitAt(const uint8_t* units, size_t i) {
  if constexpr (kWordFastPath) {
    uint16_t unit;
    std::memcpy(&unit, units + 2 * i, sizeof unit);
    return unit;
  }
  return uint32_t{units[2 * i]} | (uint32_t{units[2 * i + 1]} << 8);
}

struct CodePoint {
  uint32_t value;
  uint32_t units;  // 1, or 2 for a surrogate pair
};

// The code point at unit i of `count` units: a pair takes two units, an
// unpaired surrogate becomes U+FFFD and takes one.
template <typename UnitAt>
CodePoint decodeAt(size_t i, size_t count, UnitAt unit) {
  const uint32_t first = unit(i);
  if (first - 0xD800 > 0x7FF) return {first, 1};  // not a surrogate
  if (first <= 0xDBFF && i + 1 < count) {
    const uint32_t low = unit(i + 1);
    if (low - 0xDC00 <= 0x3FF) return {0x10000 + ((first - 0xD800) << 10) + (low - 0xDC00), 2};
  }
  return {kReplacement, 1};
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

// Tests on four units or eight bytes at once, for the fast paths.
inline uint64_t loadWord(const void* p) {
  uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

inline void storeWord32(char* out, uint64_t word) {
  const auto low = static_cast<uint32_t>(word);
  std::memcpy(out, &low, sizeof low);
}

constexpr uint64_t kUnitLanes = 0x0001000100010001ull;

// Nonzero when one of the four 16-bit lanes of `word` is zero.
inline uint64_t anyZeroUnit(uint64_t word) {
  return (word - kUnitLanes) & ~word & (kUnitLanes * 0x8000);
}

// Four little-endian units below U+0080 and none of them zero.
inline bool fourAsciiUnits(uint64_t word) {
  return (word & (kUnitLanes * 0xFF80)) == 0 && anyZeroUnit(word) == 0;
}

// Nonzero when one of four units is a surrogate.
inline uint64_t anySurrogate(uint64_t word) {
  return anyZeroUnit((word & (kUnitLanes * 0xF800)) ^ (kUnitLanes * 0xD800));
}

// The top bit of each lane whose unit is `bound` (at most 0x8000) or more.
inline uint64_t lanesFrom(uint64_t word, uint32_t bound) {
  const uint64_t low15 = word & (kUnitLanes * 0x7FFF);
  return (word | (low15 + kUnitLanes * (0x8000 - bound))) & (kUnitLanes * 0x8000);
}

// Number of lanes whose top bit is set in a mask like lanesFrom's.
inline uint32_t countLanes(uint64_t topBits) {
  return static_cast<uint32_t>(((topBits >> 15) * kUnitLanes) >> 48);
}

// The low bytes of four units below U+0100, packed into the low 32 bits.
inline uint64_t packUnits(uint64_t word) {
  word = (word | (word >> 8)) & 0x0000FFFF0000FFFFull;
  return word | (word >> 16);
}

}  // namespace utf16

#endif  // STORE_UTF16_H_
