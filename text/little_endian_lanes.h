#ifndef TEXT_LITTLE_ENDIAN_LANES_H_
#define TEXT_LITTLE_ENDIAN_LANES_H_

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

// Tests on eight bytes or four UTF-16LE units at once, read as one 64-bit
// word in the host's byte order. The lanes are the units only where that
// order is little-endian: every caller checks kHostIsLittleEndian and
// otherwise goes unit by unit.
namespace little_endian_lanes {

constexpr bool kHostIsLittleEndian = std::endian::native == std::endian::little;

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

// Eight bytes below 0x80.
inline bool eightAsciiBytes(uint64_t word) { return (word & 0x8080808080808080ull) == 0; }

// Four units below U+0080.
inline bool fourAsciiUnits(uint64_t word) { return (word & (kUnitLanes * 0xFF80)) == 0; }

// Nonzero when one of the four units is zero.
inline uint64_t anyZeroUnit(uint64_t word) {
  return (word - kUnitLanes) & ~word & (kUnitLanes * 0x8000);
}

// Nonzero when one of the four units is a surrogate.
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

// Nonzero when one of the eight bytes is below `bound` (at most 0x80).
inline uint64_t anyByteBelow(uint64_t word, uint8_t bound) {
  constexpr uint64_t kBytes = 0x0101010101010101ull;
  return (word - kBytes * bound) & ~word & (kBytes * 0x80);
}

// Nonzero when one of the four units is below `bound` (at most 0x8000).
inline uint64_t anyUnitBelow(uint64_t word, uint32_t bound) {
  return lanesFrom(word, bound) ^ (kUnitLanes * 0x8000);
}

// Nonzero when the word holds a unit that a text scan must look at: a
// zero, a control character or (with `wide`) a surrogate.
inline uint64_t anyTextStop(uint64_t word, bool wide) {
  return wide ? anyUnitBelow(word, 0x20) | anySurrogate(word) : anyByteBelow(word, 0x20);
}

#if defined(__GNUC__)
// Thirty-two bytes hold such a unit: with the vector types GCC and Clang
// share (SSE2 on x86-64, NEON on aarch64), lanes in memory order.
inline bool anyTextStop32(const uint8_t* bytes, bool wide) {
  using U8x16 = uint8_t __attribute__((vector_size(16)));
  using U16x8 = uint16_t __attribute__((vector_size(16)));
  using U64x2 = uint64_t __attribute__((vector_size(16)));
  U64x2 stops;
  if (wide) {
    U16x8 low, high;
    std::memcpy(&low, bytes, sizeof low);
    std::memcpy(&high, bytes + 16, sizeof high);
    const auto stop =
        (low < 0x20) | ((low & 0xF800) == 0xD800) | (high < 0x20) | ((high & 0xF800) == 0xD800);
    std::memcpy(&stops, &stop, sizeof stops);
  } else {
    U8x16 low, high;
    std::memcpy(&low, bytes, sizeof low);
    std::memcpy(&high, bytes + 16, sizeof high);
    const auto stop = (low < 0x20) | (high < 0x20);
    std::memcpy(&stops, &stop, sizeof stops);
  }
  return (stops[0] | stops[1]) != 0;
}
#else
inline bool anyTextStop32(const uint8_t* bytes, bool wide) {
  return (anyTextStop(loadWord(bytes), wide) | anyTextStop(loadWord(bytes + 8), wide) |
          anyTextStop(loadWord(bytes + 16), wide) | anyTextStop(loadWord(bytes + 24), wide)) != 0;
}
#endif

// The bytes from `bytes` on, up to the first such unit or up to the last
// whole word of `size` bytes, that hold no such unit: where a scan goes on
// unit by unit. Thirty-two bytes a round, so that long texts cost little
// more than the read. (The lowest lane each test flags is exact: only lanes
// above a flagged one may be flagged wrongly.)
inline size_t plainTextPrefix(const uint8_t* bytes, size_t size, bool wide) {
  size_t at = 0;
  if (!kHostIsLittleEndian) return 0;
  while (size - at >= 32 && !anyTextStop32(bytes + at, wide)) at += 32;
  for (; size - at >= 8; at += 8) {
    const uint64_t stops = anyTextStop(loadWord(bytes + at), wide);
    if (stops != 0) {
      const auto lane = static_cast<size_t>(std::countr_zero(stops)) / (wide ? 16 : 8);
      return at + lane * (wide ? 2 : 1);
    }
  }
  return at;
}

// `size` bytes from `bytes` on are all zero.
inline bool zeroBytesOnly(const uint8_t* bytes, size_t size) {
  // Most bytes asked about are not zero: the first word that is not tells.
  size_t at = 0;
  for (; size - at >= 8; at += 8) {
    if (loadWord(bytes + at) != 0) return false;
  }
  uint8_t any = 0;
  for (; at < size; ++at) any |= bytes[at];
  return any == 0;
}

// The low bytes of four units below U+0100, packed into the low 32 bits.
inline uint64_t packUnits(uint64_t word) {
  word = (word | (word >> 8)) & 0x0000FFFF0000FFFFull;
  return word | (word >> 16);
}

}  // namespace little_endian_lanes

#endif  // TEXT_LITTLE_ENDIAN_LANES_H_
