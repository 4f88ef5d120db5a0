// Sixteen bytes or eight units at a time with the vector types that GCC and
// Clang share: SSE2 on x86-64, NEON on aarch64. The lanes are taken in memory
// order, so only a little-endian host runs this kernel.
#include <algorithm>
#include <cstring>

#include "output/csv_escape/fast_path.h"
#include "output/csv_escape/kernels.h"
#include "text/little_endian_lanes.h"

namespace csv_escape {

#if defined(__GNUC__)
namespace {

using U8x16 = uint8_t __attribute__((vector_size(16)));
using I8x16 = int8_t __attribute__((vector_size(16)));
using U16x8 = uint16_t __attribute__((vector_size(16)));
using I16x8 = int16_t __attribute__((vector_size(16)));
using U32x8 = uint32_t __attribute__((vector_size(32)));
using U8x8 = uint8_t __attribute__((vector_size(8)));

// One more than the index of the first set bit of a 16-byte lane mask; 128
// when none is set. The top bit added to each half stands for "none here":
// the bit counts never see zero, and the choice between halves needs no
// branch.
size_t firstSetBitPlusOne(const void* mask) {
  uint64_t halves[2];
  std::memcpy(halves, mask, sizeof halves);
  constexpr uint64_t kNone = uint64_t{1} << 63;
  const auto low = static_cast<size_t>(__builtin_ctzll(halves[0] | kNone) + 1);
  const auto high = static_cast<size_t>(64 + __builtin_ctzll(halves[1] | kNone) + 1);
  return halves[0] != 0 ? low : high;
}

// Whether any bit of a 16-byte lane mask is set.
template <typename Lanes>
bool anyLane(Lanes lanes) {
  static_assert(sizeof lanes == 16);
  uint64_t halves[2];
  std::memcpy(halves, &lanes, sizeof halves);
  return (halves[0] | halves[1]) != 0;
}

template <StopAtNul kStop>
struct VectorBytes {
  static constexpr size_t kWidth = 16;

  static I8x16 specials(const uint8_t* bytes) {
    U8x16 lanes;
    std::memcpy(&lanes, bytes, sizeof lanes);
    I8x16 special = (lanes == '"') | (lanes == '\r');
    if constexpr (kStop == StopAtNul::Yes) special |= lanes == 0;
    return special;
  }
  static bool putWhole(char*& out, const uint8_t* bytes) {
    if (anyLane(specials(bytes))) return false;
    std::memcpy(out, bytes, 16);
    out += 16;
    return true;
  }
  static char* put(char* out, const uint8_t* bytes, size_t limit, size_t& taken) {
    I8x16 special = specials(bytes);
    std::memcpy(out, bytes, 16);
    taken = std::min(limit, firstSetBitPlusOne(&special) / 8);
    return out + taken;
  }
  static char* putTail(char* out, const uint8_t* bytes, size_t i, size_t n, size_t& taken) {
    return putPaddedTail<VectorBytes, uint8_t>(out, bytes + i, n - i, taken);
  }
};

struct VectorUnits {
  static constexpr size_t kWidth = 8;

  // Index of the first lane that is set (all 16 bits); 8 when none is.
  static size_t firstLane(I16x8 lanes) { return firstSetBitPlusOne(&lanes) / 16; }

  // Stores the first `taken` of eight forms, each `Form` wide and
  // `lengths[k]` long, one after the other. All eight, the usual case,
  // without a loop branch to mispredict.
  template <typename Form, typename Forms, typename Lengths>
  static char* putForms(char* out, const Forms& forms, const Lengths& lengths, size_t taken) {
    auto put = [&out, &forms, &lengths](size_t k) {
      const Form form = forms[k];
      std::memcpy(out, &form, sizeof form);
      out += lengths[k];
    };
    if (taken == 8) {
      for (size_t k = 0; k < 8; ++k) put(k);
    } else {
      for (size_t k = 0; k < taken; ++k) put(k);
    }
    return out;
  }

  // Comparisons give -1 where they hold: the masks select forms, and adding
  // them counts bytes.
  static U16x8 load(const uint8_t* units) {
    U16x8 lanes;
    std::memcpy(&lanes, units, sizeof lanes);
    return lanes;
  }
  static I16x8 specials(U16x8 lanes) {
    return (lanes == 0) | (lanes == '"') | (lanes == '\r') | ((lanes & 0xF800) == 0xD800);
  }
  static bool putWhole(char*& out, const uint8_t* units) {
    const U16x8 lanes = load(units);
    if (anyLane(specials(lanes))) return false;
    out = convert(out, lanes, 8);
    return true;
  }
  static char* put(char* out, const uint8_t* units, size_t limit, size_t& taken) {
    const U16x8 lanes = load(units);
    taken = std::min(limit, firstLane(specials(lanes)));
    return convert(out, lanes, taken);
  }
  // Stores the UTF-8 of all eight units, up to 32 bytes, and returns the end
  // of the first `taken` ones.
  static char* convert(char* out, U16x8 lanes, size_t taken) {
    if (!anyLane(lanes > 0x7F)) {
      const U8x8 bytes = __builtin_convertvector(lanes, U8x8);
      std::memcpy(out, &bytes, sizeof bytes);
      return out + taken;
    }
    // Alphabetic scripts beside ASCII: one or two bytes, in 16-bit lanes.
    if (!anyLane(lanes > 0x7FF)) {
      const auto oneByte = reinterpret_cast<U16x8>(lanes < 0x80);
      const U16x8 two = (0xC0 | (lanes >> 6)) | ((0x80 | (lanes & 0x3F)) << 8);
      const U16x8 forms = (lanes & oneByte) | (two & ~oneByte);
      const U16x8 lengths = 2 + oneByte;
      return putForms<uint16_t>(out, forms, lengths, taken);
    }
    const U32x8 unit = __builtin_convertvector(lanes, U32x8);
    const U32x8 three = (0xE0 | (unit >> 12)) | ((0x80 | ((unit >> 6) & 0x3F)) << 8) |
                        ((0x80 | (unit & 0x3F)) << 16);
    // CJK: three bytes each.
    if (!anyLane(lanes < 0x800)) {
      const U32x8 lengths = {3, 3, 3, 3, 3, 3, 3, 3};
      return putForms<uint32_t>(out, three, lengths, taken);
    }
    const U32x8 two = (0xC0 | (unit >> 6)) | ((0x80 | (unit & 0x3F)) << 8);
    const auto oneByte = reinterpret_cast<U32x8>(unit < 0x80);
    const auto upToTwo = reinterpret_cast<U32x8>(unit < 0x800);
    const U32x8 forms = (unit & oneByte) | (two & ~oneByte & upToTwo) | (three & ~upToTwo);
    const U32x8 lengths = 3 + oneByte + upToTwo;
    return putForms<uint32_t>(out, forms, lengths, taken);
  }
  static char* putTail(char* out, const uint8_t* units, size_t i, size_t count, size_t& taken) {
    return putPaddedTail<VectorUnits, uint16_t>(out, units + 2 * i, count - i, taken);
  }
};

}  // namespace

KernelFunctions vectorKernel() {
  if (!little_endian_lanes::kHostIsLittleEndian) return {nullptr, nullptr};
  return {escapeBytesAs<VectorBytes>, escapeUnits<VectorUnits>};
}
#else
KernelFunctions vectorKernel() { return {nullptr, nullptr}; }
#endif

}  // namespace csv_escape
