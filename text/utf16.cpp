/*
 * Measures UTF-16LE text ahead of its conversion: where a zero unit ends it, and how many bytes
 * and characters its UTF-8 form has. Both scans take four units at a time on a little-endian host
 * and go unit by unit for the rest. The size count runs on through zero units, so the limit check
 * cuts the text at the first one before it measures.
 */
#include "text/utf16.h"

#include "text/little_endian_lanes.h"

namespace utf16 {

namespace lanes = little_endian_lanes;

size_t unitsBeforeZero(const uint8_t* units, size_t count) {
  size_t end = 0;
  if constexpr (lanes::kHostIsLittleEndian) {
    while (count - end >= 4 && lanes::anyZeroUnit(lanes::loadWord(units + 2 * end)) == 0) end += 4;
  }
  while (end < count && unitAt(units, end) != 0) ++end;
  return end;
}

Utf8Size utf8Size(const uint8_t* units, size_t count) {
  Utf8Size size{0, 0, 0};
  for (size_t i = 0; i < count;) {
    // Four units without a surrogate at once, where the host reads them as
    // lanes.
    if (lanes::kHostIsLittleEndian && count - i >= 4) {
      const uint64_t word = lanes::loadWord(units + 2 * i);
      if (lanes::fourAsciiUnits(word)) {
        size.bytes += 4;
        size.chars += 4;
        i += 4;
        continue;
      }
      if (lanes::anySurrogate(word) == 0) {
        // One byte per unit, one more from 0x80 and another from 0x800. Units 0x41, 0xE9, 0x20AC,
        // 0x42 give 4 + 2 + 1 = 7 bytes.
        const uint32_t beyondAscii = lanes::countLanes(lanes::lanesFrom(word, 0x80));
        size.bytes += 4 + beyondAscii + lanes::countLanes(lanes::lanesFrom(word, 0x800));
        size.chars += 4;
        size.multiByteChars += beyondAscii;
        i += 4;
        continue;
      }
    }
    const CodePoint cp = decodeAt(units, i, count);
    size.bytes += encodedLength(cp.value);
    size.chars += 1;
    size.multiByteChars += cp.value >= 0x80;
    i += cp.units;
  }
  return size;
}

bool beyondTextLimit(const uint8_t* units, size_t count) {
  // A unit yields at most three bytes, since a pair spends two units on four. Up to 1431655764
  // units therefore pass without being read.
  if (3 * uint64_t{count} <= kMaxTextBytes) return false;
  return utf8Size(units, unitsBeforeZero(units, count)).bytes > kMaxTextBytes;
}

}  // namespace utf16
