#ifndef TEXT_LITTLE_ENDIAN_LANES_H_
#define TEXT_LITTLE_ENDIAN_LANES_H_

#include <bit>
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

// The low bytes of four units below U+0100, packed into the low 32 bits.
inline uint64_t packUnits(uint64_t word) {
  word = (word | (word >> 8)) & 0x0000FFFF0000FFFFull;
  return word | (word >> 16);
}

}  // namespace little_endian_lanes

#endif  // TEXT_LITTLE_ENDIAN_LANES_H_
