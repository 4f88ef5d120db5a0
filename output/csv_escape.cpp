#include "output/csv_escape.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>

#include "store/utf16.h"

// x86-64 with GCC or Clang: SSSE3 and AVX2 paths, chosen at run time. Not
// AVX2 on Windows, where the stack is aligned to 16 bytes only and GCC may
// spill 32-byte registers with aligned moves.
#if defined(__GNUC__) && defined(__x86_64__)
#define ZANDREL_X86_SSSE3 1
#if !defined(_WIN32)
#define ZANDREL_X86_AVX2 1
#endif
#include <immintrin.h>
#endif

namespace csv_escape {
namespace {

// How a fast path is used. putWhole converts the kWidth bytes or units at
// `at` and moves `out` past them when none of them needs a second look, and
// otherwise returns false with `out` unchanged. put converts the group at
// `at` up to the first that needs a second look, at most `limit` of them,
// and sets `taken` to their number. putTail does the same for the 1 to
// kWidth - 1 left at position i of a text of n. Each may store up to its
// slack beyond the room of what it took.
//
// A kernel with kWidth 0 has no fast path: every byte or unit takes the
// careful way.

// The last few of a text through a copy filled up with plain ones.
template <typename Fast, typename Unit>
char* putPaddedTail(char* out, const uint8_t* at, size_t remaining, size_t& taken) {
  Unit block[Fast::kWidth];
  std::fill(std::begin(block), std::end(block), Unit{'x'});
  std::memcpy(block, at, remaining * sizeof(Unit));
  return Fast::put(out, reinterpret_cast<const uint8_t*>(block), remaining, taken);
}

#if defined(__GNUC__)
// Records lie one after the other in the data file, far more of them than
// the caches hold: asking for the bytes ahead early saves a few percent.
void prefetchAhead(const uint8_t* at) { __builtin_prefetch(at + 1024); }
#else
void prefetchAhead(const uint8_t*) {}
#endif

template <typename Fast>
Piece escapeBytes(char* out, const uint8_t* bytes, size_t n) {
  size_t i = 0;
  while (i < n) {
    if constexpr (Fast::kWidth > 0) {
      // Whole groups while none needs a second look: where the next one
      // goes does not wait for this one's bytes.
      while (n - i >= Fast::kWidth && Fast::putWhole(out, bytes + i)) {
        prefetchAhead(bytes + i);
        i += Fast::kWidth;
      }
      if (i == n) break;
      size_t taken = 0;
      out = n - i >= Fast::kWidth ? Fast::put(out, bytes + i, Fast::kWidth, taken)
                                  : Fast::putTail(out, bytes, i, n, taken);
      i += taken;
      if (i == n) break;
      // The byte at i may need a second look: on to the code below.
    }
    const uint8_t byte = bytes[i];
    if (Fast::kStopAtNul && byte == 0) return {out, i, true};
    if (byte == '\r') {
      *out++ = ' ';
    } else if (byte == '"') {
      *out++ = '"';
      *out++ = '"';
    } else {
      *out++ = static_cast<char>(byte);
    }
    ++i;
  }
  return {out, i, false};
}

template <typename Fast>
Piece escapeUnits(char* out, const uint8_t* units, size_t count, bool last) {
  const auto unitAt = [units](size_t k) { return utf16::unitAt(units, k); };
  size_t i = 0;
  while (i < count) {
    if constexpr (Fast::kWidth > 0) {
      while (count - i >= Fast::kWidth && Fast::putWhole(out, units + 2 * i)) {
        prefetchAhead(units + 2 * i);
        i += Fast::kWidth;
      }
      if (i == count) break;
      size_t taken = 0;
      out = count - i >= Fast::kWidth ? Fast::put(out, units + 2 * i, Fast::kWidth, taken)
                                      : Fast::putTail(out, units, i, count, taken);
      i += taken;
      if (i == count) break;
      // The unit at i may need a second look: on to the code below.
    }
    const uint32_t unit = unitAt(i);
    if (unit == 0) return {out, 2 * i, true};
    if (unit == '\r') {
      *out++ = ' ';
      ++i;
    } else if (unit == '"') {
      *out++ = '"';
      *out++ = '"';
      ++i;
    } else if (unit - 0xD800 > 0x7FF) {
      const uint32_t form = utf16::bmpForm(unit);
      const char bytes[3] = {static_cast<char>(form & 0xFF), static_cast<char>((form >> 8) & 0xFF),
                             static_cast<char>(form >> 16)};
      std::memcpy(out, bytes, sizeof bytes);
      out += utf16::bmpLength(unit);
      ++i;
    } else {
      if (!last && i + 1 == count && unit <= 0xDBFF) break;
      const utf16::CodePoint cp = utf16::decodeAt(i, count, unitAt);
      out = utf16::encode(cp.value, out);
      i += cp.units;
    }
  }
  return {out, 2 * i, false};
}

// --- Portable fast paths ---------------------------------------------------

// No fast path: every byte and unit the careful way.
template <bool kStopAtNulArg>
struct ScalarBytes {
  static constexpr bool kStopAtNul = kStopAtNulArg;
  static constexpr size_t kWidth = 0;
};
struct ScalarUnits {
  static constexpr size_t kWidth = 0;
};

constexpr uint64_t kByteLanes = 0x0101010101010101ull;

// Nonzero when one of the eight bytes of `word` is zero; the lowest marked
// byte is always a true one.
uint64_t anyZeroByte(uint64_t word) { return (word - kByteLanes) & ~word & (kByteLanes * 0x80); }

// Eight bytes in a 64-bit word, on little-endian machines.
template <bool kStopAtNulArg>
struct WordBytes {
  static constexpr bool kStopAtNul = kStopAtNulArg;
  static constexpr size_t kWidth = utf16::kWordFastPath ? 8 : 0;

  static uint64_t specials(uint64_t word) {
    uint64_t special =
        anyZeroByte(word ^ (kByteLanes * '"')) | anyZeroByte(word ^ (kByteLanes * '\r'));
    if constexpr (kStopAtNul) special |= anyZeroByte(word);
    return special;
  }
  static bool putWhole(char*& out, const uint8_t* bytes) {
    if (specials(utf16::loadWord(bytes)) != 0) return false;
    std::memcpy(out, bytes, 8);
    out += 8;
    return true;
  }
  static char* put(char* out, const uint8_t* bytes, size_t, size_t& taken) {
    const uint64_t special = specials(utf16::loadWord(bytes));
    std::memcpy(out, bytes, 8);
    taken = special == 0 ? 8 : static_cast<size_t>(std::countr_zero(special)) / 8;
    return out + taken;
  }
  static char* putTail(char* out, const uint8_t*, size_t, size_t, size_t& taken) {
    taken = 0;
    return out;
  }
};

// Four units in a 64-bit word, all or none, on little-endian machines.
struct WordUnits {
  static constexpr size_t kWidth = utf16::kWordFastPath ? 4 : 0;

  // Lanes that are zero, a double quote, CR or a surrogate: the units that
  // need more than their UTF-8 form. Nonzero when there is one.
  static uint64_t specialUnits(uint64_t word) {
    using utf16::anyZeroUnit;
    using utf16::kUnitLanes;
    return anyZeroUnit(word) | anyZeroUnit(word ^ (kUnitLanes * '"')) |
           anyZeroUnit(word ^ (kUnitLanes * '\r')) | utf16::anySurrogate(word);
  }

  // Two units that are no surrogates; stores eight bytes, of which the first
  // two to six are their UTF-8 form. Without branches, since text of several
  // scripts mixes the three lengths unpredictably.
  static char* putTwoBmpUnits(char* out, uint32_t first, uint32_t second) {
    const uint32_t firstLength = utf16::bmpLength(first);
    const uint64_t forms =
        utf16::bmpForm(first) | (uint64_t{utf16::bmpForm(second)} << (8 * firstLength));
    std::memcpy(out, &forms, sizeof forms);
    return out + firstLength + utf16::bmpLength(second);
  }

  static bool putWhole(char*& out, const uint8_t* units) {
    const uint64_t word = utf16::loadWord(units);
    if (specialUnits(word) != 0) return false;
    if ((word & (utf16::kUnitLanes * 0xFF80)) == 0) {
      utf16::storeWord32(out, utf16::packUnits(word));
      out += 4;
    } else {
      out = putTwoBmpUnits(out, word & 0xFFFF, (word >> 16) & 0xFFFF);
      out = putTwoBmpUnits(out, (word >> 32) & 0xFFFF, static_cast<uint32_t>(word >> 48));
    }
    return true;
  }
  // All or none: a group with a unit that needs a second look goes the
  // careful way.
  static char* put(char* out, const uint8_t*, size_t, size_t& taken) {
    taken = 0;
    return out;
  }
  static char* putTail(char* out, const uint8_t*, size_t, size_t, size_t& taken) {
    taken = 0;
    return out;
  }
};

#if defined(__GNUC__)
// Sixteen bytes or eight units at a time with the vector types that GCC and
// Clang share (SSE2 on x86-64, NEON on ARM); other compilers take the 64-bit
// word paths above.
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

template <bool kStopAtNulArg>
struct VectorBytes {
  static constexpr bool kStopAtNul = kStopAtNulArg;
  static constexpr size_t kWidth = utf16::kWordFastPath ? 16 : 0;

  static I8x16 specials(const uint8_t* bytes) {
    U8x16 lanes;
    std::memcpy(&lanes, bytes, sizeof lanes);
    I8x16 special = (lanes == '"') | (lanes == '\r');
    if constexpr (kStopAtNul) special |= lanes == 0;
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
  static constexpr size_t kWidth = utf16::kWordFastPath ? 8 : 0;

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

#endif

// --- SSSE3 fast paths ------------------------------------------------------

#if defined(ZANDREL_X86_SSSE3)
#define ZANDREL_SSSE3 __attribute__((target("ssse3")))

// Sixteen lane numbers and sixteen "zero" lanes: the sixteen bytes loaded
// from 16 - r on move the last r bytes of a vector to its front.
alignas(16) constexpr uint8_t kMoveDown[32] = {
    0,    1,    2,    3,    4,    5,    6,    7,    8,    9,    10,   11,   12,   13,   14,   15,
    0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80};

// The last `bytes` (1 to 15) bytes of the sixteen ending at `end`, moved to
// the front, the rest zero: a text's tail without reading past its end.
ZANDREL_SSSE3 __m128i loadTail(const uint8_t* end, size_t bytes) {
  const __m128i window = _mm_loadu_si128(reinterpret_cast<const __m128i*>(end - 16));
  const __m128i move = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kMoveDown + 16 - bytes));
  return _mm_shuffle_epi8(window, move);
}

ZANDREL_SSSE3 __m128i load(const uint8_t* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

ZANDREL_SSSE3 void store(char* out, __m128i bytes) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
}

ZANDREL_SSSE3 __m128i select(__m128i mask, __m128i yes, __m128i no) {
  return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}

ZANDREL_SSSE3 size_t firstSetBit(int mask) {
  return static_cast<size_t>(std::countr_zero(static_cast<unsigned>(mask) | 0x10000u));
}

template <bool kStopAtNulArg>
struct Ssse3Bytes {
  static constexpr bool kStopAtNul = kStopAtNulArg;
  static constexpr size_t kWidth = 16;

  ZANDREL_SSSE3 static int specials(__m128i lanes) {
    __m128i special = _mm_or_si128(_mm_cmpeq_epi8(lanes, _mm_set1_epi8('"')),
                                   _mm_cmpeq_epi8(lanes, _mm_set1_epi8('\r')));
    if constexpr (kStopAtNul) {
      special = _mm_or_si128(special, _mm_cmpeq_epi8(lanes, _mm_setzero_si128()));
    }
    return _mm_movemask_epi8(special);
  }
  ZANDREL_SSSE3 static bool putWhole(char*& out, const uint8_t* bytes) {
    const __m128i lanes = load(bytes);
    if (specials(lanes) != 0) return false;
    store(out, lanes);
    out += kWidth;
    return true;
  }
  ZANDREL_SSSE3 static char* putLanes(char* out, __m128i lanes, size_t limit, size_t& taken) {
    store(out, lanes);
    taken = std::min(limit, firstSetBit(specials(lanes)));
    return out + taken;
  }
  ZANDREL_SSSE3 static char* put(char* out, const uint8_t* bytes, size_t limit, size_t& taken) {
    return putLanes(out, load(bytes), limit, taken);
  }
  ZANDREL_SSSE3 static char* putTail(char* out, const uint8_t* bytes, size_t i, size_t n,
                                     size_t& taken) {
    if (n < kWidth) return putPaddedTail<Ssse3Bytes, uint8_t>(out, bytes + i, n - i, taken);
    return putLanes(out, loadTail(bytes + n, n - i), n - i, taken);
  }
};

// Which bytes of four 32-bit forms (lead byte lowest) make their UTF-8, one
// after the other: a byte shuffle for each combination of lengths. The index
// holds two bits per unit, from the lowest: 00 one byte, 01 two, 11 three
// (10 never occurs).
struct FormPacking {
  alignas(16) uint8_t shuffle[256][16];
  uint8_t bytesBefore[256][8];  // [k]: bytes of the first k units, k = 0..4
};

constexpr FormPacking makeFormPacking() {
  FormPacking packing{};
  for (size_t index = 0; index < 256; ++index) {
    uint8_t at = 0;
    for (size_t unit = 0; unit < 4; ++unit) {
      packing.bytesBefore[index][unit] = at;
      const size_t code = (index >> (2 * unit)) & 3;
      const size_t length = code == 0 ? 1 : code == 1 ? 2 : 3;
      for (size_t byte = 0; byte < length; ++byte) {
        packing.shuffle[index][at++] = static_cast<uint8_t>(4 * unit + byte);
      }
    }
    packing.bytesBefore[index][4] = at;
    while (at < 16) packing.shuffle[index][at++] = 0x80;
  }
  return packing;
}

constexpr FormPacking kFormPacking = makeFormPacking();

// The forms of all eight units are worked out side by side whatever their
// lengths, and a byte shuffle per four packs them: text that changes script
// every few characters takes no branch.
struct Ssse3Units {
  static constexpr size_t kWidth = 8;

  ZANDREL_SSSE3 static __m128i lanesWhere(__m128i lanes, int16_t mask, int16_t value) {
    return _mm_cmpeq_epi16(_mm_and_si128(lanes, _mm_set1_epi16(mask)), _mm_set1_epi16(value));
  }
  static constexpr auto kSurrogateBits = static_cast<int16_t>(0xF800);
  static constexpr auto kSurrogate = static_cast<int16_t>(0xD800);
  static constexpr auto kHalfBits = static_cast<int16_t>(0xFC00);
  static constexpr auto kLowSurrogate = static_cast<int16_t>(0xDC00);

  // Lane bits (two per unit, as _mm_movemask_epi8 gives them) of the zero
  // units and of the surrogates.
  ZANDREL_SSSE3 static int zeros(__m128i lanes) {
    return _mm_movemask_epi8(_mm_cmpeq_epi16(lanes, _mm_setzero_si128()));
  }
  ZANDREL_SSSE3 static int surrogates(__m128i lanes) {
    return _mm_movemask_epi8(lanesWhere(lanes, kSurrogateBits, kSurrogate));
  }
  // The surrogates that are not a high one followed in the next lane by a
  // low one. A pair split between two groups counts as unpaired here.
  ZANDREL_SSSE3 static int unpaired(__m128i lanes) {
    const int highs = _mm_movemask_epi8(lanesWhere(lanes, kHalfBits, kSurrogate));
    const int lows = _mm_movemask_epi8(lanesWhere(lanes, kHalfBits, kLowSurrogate));
    return ((highs & ~(lows >> 2)) | (lows & ~(highs << 2))) & 0xFFFF;
  }

  // Stores the UTF-8 of all eight units, escaped, up to 28 bytes, and
  // returns the end of the first `taken` ones. With kPairs, surrogate lanes
  // hold whole pairs: the high one puts the first two bytes of the pair's
  // four, the low one the last two.
  template <bool kPairs>
  ZANDREL_SSSE3 static char* convert(char* out, __m128i lanes, size_t taken) {
    const __m128i zero = _mm_setzero_si128();
    // CR becomes a blank; a double quote takes the two-byte form of two
    // quotes.
    const __m128i isCr = _mm_cmpeq_epi16(lanes, _mm_set1_epi16('\r'));
    lanes = _mm_xor_si128(lanes, _mm_and_si128(isCr, _mm_set1_epi16('\r' ^ ' ')));
    const __m128i isQuote = _mm_cmpeq_epi16(lanes, _mm_set1_epi16('"'));
    const __m128i oneByte = _mm_andnot_si128(
        isQuote,
        _mm_cmpeq_epi16(_mm_and_si128(lanes, _mm_set1_epi16(static_cast<int16_t>(0xFF80))), zero));
    const auto oneByteBits = static_cast<unsigned>(_mm_movemask_epi8(oneByte));
    if (oneByteBits == 0xFFFF) {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(lanes, lanes));
      return out + taken;
    }
    __m128i upToTwo = lanesWhere(lanes, kSurrogateBits, 0);
    // Lead bytes: the unit itself, 110xxxxx or 1110xxxx; continuation bytes
    // 10xxxxxx: the low six bits last, the middle six second of three.
    const __m128i leadOfTwo = _mm_or_si128(_mm_srli_epi16(lanes, 6), _mm_set1_epi16(0xC0));
    const __m128i leadOfThree = _mm_or_si128(_mm_srli_epi16(lanes, 12), _mm_set1_epi16(0xE0));
    const __m128i lead = select(oneByte, lanes, select(upToTwo, leadOfTwo, leadOfThree));
    const __m128i sixBits = _mm_set1_epi16(0x3F);
    const __m128i tag = _mm_set1_epi16(0x80);
    const __m128i last = _mm_or_si128(_mm_and_si128(lanes, sixBits), tag);
    const __m128i middle = _mm_or_si128(_mm_and_si128(_mm_srli_epi16(lanes, 6), sixBits), tag);
    const __m128i second = select(upToTwo, last, middle);
    __m128i leadAndSecond =
        select(isQuote, _mm_set1_epi16('"' * 0x101), _mm_or_si128(lead, _mm_slli_epi16(second, 8)));
    if constexpr (kPairs) {
      // The pair's code point less 0x10000 has 20 bits: the high unit gives
      // the top ten, the low one the bottom ten. Plus 0x10000, its bits from
      // 10 up are the high unit's ten plus 0x40.
      const __m128i isHigh = lanesWhere(lanes, kHalfBits, kSurrogate);
      const __m128i isLow = lanesWhere(lanes, kHalfBits, kLowSurrogate);
      const __m128i top = _mm_sub_epi16(lanes, _mm_set1_epi16(static_cast<int16_t>(0xD7C0)));
      const __m128i firstTwo = _mm_or_si128(
          _mm_or_si128(_mm_srli_epi16(top, 8), _mm_set1_epi16(0xF0)),
          _mm_slli_epi16(_mm_or_si128(_mm_and_si128(_mm_srli_epi16(top, 2), sixBits), tag), 8));
      // The third byte takes the high unit's last two bits, from the lane
      // before.
      const __m128i before = _mm_slli_si128(lanes, 2);
      const __m128i third =
          _mm_or_si128(_mm_or_si128(_mm_slli_epi16(_mm_and_si128(before, _mm_set1_epi16(3)), 4),
                                    _mm_and_si128(_mm_srli_epi16(lanes, 6), _mm_set1_epi16(0x0F))),
                       tag);
      const __m128i lastTwo = _mm_or_si128(third, _mm_slli_epi16(last, 8));
      leadAndSecond = select(isHigh, firstTwo, select(isLow, lastTwo, leadAndSecond));
      upToTwo = _mm_or_si128(upToTwo, _mm_or_si128(isHigh, isLow));
    }
    const __m128i formsLow = _mm_unpacklo_epi16(leadAndSecond, last);
    const __m128i formsHigh = _mm_unpackhi_epi16(leadAndSecond, last);

    const auto upToTwoBits = static_cast<unsigned>(_mm_movemask_epi8(upToTwo));
    const unsigned index = (~oneByteBits & 0x5555u) | (~upToTwoBits & 0xAAAAu);
    const unsigned low = index & 0xFF;
    const unsigned high = index >> 8;
    store(out, _mm_shuffle_epi8(formsLow, packing(low)));
    if (taken < 4) return out + kFormPacking.bytesBefore[low][taken];
    out += kFormPacking.bytesBefore[low][4];
    store(out, _mm_shuffle_epi8(formsHigh, packing(high)));
    return out + kFormPacking.bytesBefore[high][taken - 4];
  }
  ZANDREL_SSSE3 static __m128i packing(unsigned index) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(kFormPacking.shuffle[index]));
  }
  // Only a zero unit and a surrogate without its partner leave the vector:
  // CR, the double quote and pairs are converted in it like any other unit.
  ZANDREL_SSSE3 static bool putWhole(char*& out, const uint8_t* units) {
    const __m128i lanes = load(units);
    const int zero = zeros(lanes);
    const int surrogate = surrogates(lanes);
    if ((zero | surrogate) == 0) {
      out = convert<false>(out, lanes, kWidth);
      return true;
    }
    if (zero != 0 || unpaired(lanes) != 0) return false;
    out = convert<true>(out, lanes, kWidth);
    return true;
  }
  ZANDREL_SSSE3 static char* putLanes(char* out, __m128i lanes, size_t limit, size_t& taken) {
    const int zero = zeros(lanes);
    if (surrogates(lanes) == 0) {
      taken = std::min(limit, firstSetBit(zero) / 2);
      return convert<false>(out, lanes, taken);
    }
    // Lanes past `limit` are never a low surrogate, so a pair is never cut.
    taken = std::min(limit, firstSetBit(zero | unpaired(lanes)) / 2);
    return convert<true>(out, lanes, taken);
  }
  ZANDREL_SSSE3 static char* put(char* out, const uint8_t* units, size_t limit, size_t& taken) {
    return putLanes(out, load(units), limit, taken);
  }
  ZANDREL_SSSE3 static char* putTail(char* out, const uint8_t* units, size_t i, size_t count,
                                     size_t& taken) {
    if (count < kWidth) {
      return putPaddedTail<Ssse3Units, uint16_t>(out, units + 2 * i, count - i, taken);
    }
    return putLanes(out, loadTail(units + 2 * count, 2 * (count - i)), count - i, taken);
  }
};

#if defined(ZANDREL_X86_AVX2)
#define ZANDREL_AVX2 __attribute__((target("avx2")))

ZANDREL_AVX2 __m256i select(__m256i mask, __m256i yes, __m256i no) {
  return _mm256_blendv_epi8(no, yes, mask);
}

// Sixteen units at a time with AVX2, as Ssse3Units does with eight; the last
// few of a text go eight at a time with SSSE3.
struct Avx2Units {
  static constexpr size_t kWidth = 16;

  ZANDREL_AVX2 static __m256i lanesWhere(__m256i lanes, int16_t mask, int16_t value) {
    return _mm256_cmpeq_epi16(_mm256_and_si256(lanes, _mm256_set1_epi16(mask)),
                              _mm256_set1_epi16(value));
  }
  ZANDREL_AVX2 static uint32_t bits(__m256i lanes) {
    return static_cast<uint32_t>(_mm256_movemask_epi8(lanes));
  }
  ZANDREL_AVX2 static uint32_t unpaired(__m256i lanes) {
    const uint32_t highs = bits(lanesWhere(lanes, Ssse3Units::kHalfBits, Ssse3Units::kSurrogate));
    const uint32_t lows = bits(lanesWhere(lanes, Ssse3Units::kHalfBits, Ssse3Units::kLowSurrogate));
    return (highs & ~(lows >> 2)) | (lows & ~(highs << 2));
  }
  // Two rows of the packing table, for the four units of each 128-bit half.
  ZANDREL_AVX2 static __m256i packing(unsigned low, unsigned high) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(Ssse3Units::packing(low)),
                                   Ssse3Units::packing(high), 1);
  }

  // Ssse3Units::convert for sixteen units.
  template <bool kPairs>
  ZANDREL_AVX2 static char* convert(char* out, __m256i lanes, size_t taken = kWidth) {
    const __m256i isCr = _mm256_cmpeq_epi16(lanes, _mm256_set1_epi16('\r'));
    lanes = _mm256_xor_si256(lanes, _mm256_and_si256(isCr, _mm256_set1_epi16('\r' ^ ' ')));
    const __m256i isQuote = _mm256_cmpeq_epi16(lanes, _mm256_set1_epi16('"'));
    const __m256i oneByte =
        _mm256_andnot_si256(isQuote, lanesWhere(lanes, static_cast<int16_t>(0xFF80), 0));
    const uint32_t oneByteBits = bits(oneByte);
    if (oneByteBits == 0xFFFFFFFF) {
      store(out,
            _mm_packus_epi16(_mm256_castsi256_si128(lanes), _mm256_extracti128_si256(lanes, 1)));
      return out + taken;
    }
    __m256i upToTwo = lanesWhere(lanes, Ssse3Units::kSurrogateBits, 0);
    const __m256i leadOfTwo = _mm256_or_si256(_mm256_srli_epi16(lanes, 6), _mm256_set1_epi16(0xC0));
    const __m256i leadOfThree =
        _mm256_or_si256(_mm256_srli_epi16(lanes, 12), _mm256_set1_epi16(0xE0));
    const __m256i lead = select(oneByte, lanes, select(upToTwo, leadOfTwo, leadOfThree));
    const __m256i sixBits = _mm256_set1_epi16(0x3F);
    const __m256i tag = _mm256_set1_epi16(0x80);
    const __m256i last = _mm256_or_si256(_mm256_and_si256(lanes, sixBits), tag);
    const __m256i middle =
        _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi16(lanes, 6), sixBits), tag);
    const __m256i second = select(upToTwo, last, middle);
    __m256i leadAndSecond = select(isQuote, _mm256_set1_epi16('"' * 0x101),
                                   _mm256_or_si256(lead, _mm256_slli_epi16(second, 8)));
    if constexpr (kPairs) {
      const __m256i isHigh = lanesWhere(lanes, Ssse3Units::kHalfBits, Ssse3Units::kSurrogate);
      const __m256i isLow = lanesWhere(lanes, Ssse3Units::kHalfBits, Ssse3Units::kLowSurrogate);
      const __m256i top = _mm256_sub_epi16(lanes, _mm256_set1_epi16(static_cast<int16_t>(0xD7C0)));
      const __m256i firstTwo = _mm256_or_si256(
          _mm256_or_si256(_mm256_srli_epi16(top, 8), _mm256_set1_epi16(0xF0)),
          _mm256_slli_epi16(
              _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi16(top, 2), sixBits), tag), 8));
      // Each lane's unit before it, across the middle of the register too.
      const __m256i before =
          _mm256_alignr_epi8(lanes, _mm256_permute2x128_si256(lanes, lanes, 0x08), 14);
      const __m256i third = _mm256_or_si256(
          _mm256_or_si256(_mm256_slli_epi16(_mm256_and_si256(before, _mm256_set1_epi16(3)), 4),
                          _mm256_and_si256(_mm256_srli_epi16(lanes, 6), _mm256_set1_epi16(0x0F))),
          tag);
      const __m256i lastTwo = _mm256_or_si256(third, _mm256_slli_epi16(last, 8));
      leadAndSecond = select(isHigh, firstTwo, select(isLow, lastTwo, leadAndSecond));
      upToTwo = _mm256_or_si256(upToTwo, _mm256_or_si256(isHigh, isLow));
    }
    // Each 128-bit half unpacks on its own: units 0-3 and 8-11, then 4-7
    // and 12-15.
    const __m256i formsA = _mm256_unpacklo_epi16(leadAndSecond, last);
    const __m256i formsB = _mm256_unpackhi_epi16(leadAndSecond, last);
    const uint32_t index = (~oneByteBits & 0x55555555u) | (~bits(upToTwo) & 0xAAAAAAAAu);
    const unsigned rows[4] = {index & 0xFF, (index >> 8) & 0xFF, (index >> 16) & 0xFF, index >> 24};
    const __m256i packedA = _mm256_shuffle_epi8(formsA, packing(rows[0], rows[2]));
    const __m256i packedB = _mm256_shuffle_epi8(formsB, packing(rows[1], rows[3]));
    char* starts[4];
    starts[0] = out;
    starts[1] = starts[0] + kFormPacking.bytesBefore[rows[0]][4];
    starts[2] = starts[1] + kFormPacking.bytesBefore[rows[1]][4];
    starts[3] = starts[2] + kFormPacking.bytesBefore[rows[2]][4];
    store(starts[0], _mm256_castsi256_si128(packedA));
    store(starts[1], _mm256_castsi256_si128(packedB));
    store(starts[2], _mm256_extracti128_si256(packedA, 1));
    store(starts[3], _mm256_extracti128_si256(packedB, 1));
    if (taken == kWidth) return starts[3] + kFormPacking.bytesBefore[rows[3]][4];
    return starts[taken / 4] + kFormPacking.bytesBefore[rows[taken / 4]][taken % 4];
  }

  ZANDREL_AVX2 static bool putWhole(char*& out, const uint8_t* units) {
    const __m256i lanes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(units));
    const uint32_t zero = bits(_mm256_cmpeq_epi16(lanes, _mm256_setzero_si256()));
    const uint32_t surrogate =
        bits(lanesWhere(lanes, Ssse3Units::kSurrogateBits, Ssse3Units::kSurrogate));
    if ((zero | surrogate) == 0) {
      out = convert<false>(out, lanes);
      return true;
    }
    if (zero != 0 || unpaired(lanes) != 0) return false;
    out = convert<true>(out, lanes);
    return true;
  }
  ZANDREL_AVX2 static char* put(char* out, const uint8_t* units, size_t limit, size_t& taken) {
    const __m256i lanes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(units));
    const uint32_t zero = bits(_mm256_cmpeq_epi16(lanes, _mm256_setzero_si256()));
    if (bits(lanesWhere(lanes, Ssse3Units::kSurrogateBits, Ssse3Units::kSurrogate)) == 0) {
      taken = std::min(limit, firstSetBit(zero) / 2);
      return convert<false>(out, lanes, taken);
    }
    taken = std::min(limit, firstSetBit(zero | unpaired(lanes)) / 2);
    return convert<true>(out, lanes, taken);
  }
  // The first set bit of 32 lane bits; 32 when none is.
  ZANDREL_AVX2 static size_t firstSetBit(uint32_t mask) {
    return static_cast<size_t>(std::countr_zero(uint64_t{mask} | (uint64_t{1} << 32)));
  }
  ZANDREL_AVX2 static char* putTail(char* out, const uint8_t* units, size_t i, size_t count,
                                    size_t& taken) {
    if (count - i < 8) return Ssse3Units::putTail(out, units, i, count, taken);
    out = Ssse3Units::put(out, units + 2 * i, 8, taken);
    if (taken < 8 || count - i == 8) return out;
    size_t more = 0;
    out = Ssse3Units::putTail(out, units, i + 8, count, more);
    taken += more;
    return out;
  }
};
#endif

// Built for SSSE3 as a whole, the fast paths inlined into their loops: a
// call per sixteen bytes would cost more than the bytes do.
ZANDREL_SSSE3 __attribute__((flatten)) Piece escapeBytesSsse3(char* out, const uint8_t* bytes,
                                                              size_t n, bool stopAtNul) {
  return stopAtNul ? escapeBytes<Ssse3Bytes<true>>(out, bytes, n)
                   : escapeBytes<Ssse3Bytes<false>>(out, bytes, n);
}

ZANDREL_SSSE3 __attribute__((flatten)) Piece escapeUnitsSsse3(char* out, const uint8_t* units,
                                                              size_t count, bool last) {
  return escapeUnits<Ssse3Units>(out, units, count, last);
}

#if defined(ZANDREL_X86_AVX2)
ZANDREL_AVX2 __attribute__((flatten)) Piece escapeUnitsAvx2(char* out, const uint8_t* units,
                                                            size_t count, bool last) {
  return escapeUnits<Avx2Units>(out, units, count, last);
}
#endif

bool haveSsse3() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("ssse3");
}
#if defined(ZANDREL_X86_AVX2)
bool haveAvx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}
#else
bool haveAvx2() { return false; }
#endif
#else
bool haveSsse3() { return false; }
bool haveAvx2() { return false; }
#endif

template <template <bool> typename Bytes>
Piece escapeBytesWith(char* out, const uint8_t* bytes, size_t n, bool stopAtNul) {
  return stopAtNul ? escapeBytes<Bytes<true>>(out, bytes, n)
                   : escapeBytes<Bytes<false>>(out, bytes, n);
}

constexpr bool kHaveVectorTypes =
#if defined(__GNUC__)
    true;
#else
    false;
#endif

using BytesFunction = Piece (*)(char*, const uint8_t*, size_t, bool);
using UnitsFunction = Piece (*)(char*, const uint8_t*, size_t, bool);

// A kernel this build or processor lacks gives way to the next one below it.
BytesFunction bytesFunction(Kernel kernel) {
#if defined(ZANDREL_X86_SSSE3)
  // Bytes need no more than sixteen at a time: the same path serves AVX2.
  if (kernel >= Kernel::Ssse3 && haveSsse3()) return escapeBytesSsse3;
#endif
#if defined(__GNUC__)
  if (kernel >= Kernel::Vector) return escapeBytesWith<VectorBytes>;
#endif
  if (kernel >= Kernel::Word) return escapeBytesWith<WordBytes>;
  return escapeBytesWith<ScalarBytes>;
}

UnitsFunction unitsFunction(Kernel kernel) {
#if defined(ZANDREL_X86_SSSE3)
#if defined(ZANDREL_X86_AVX2)
  if (kernel == Kernel::Avx2 && haveAvx2()) return escapeUnitsAvx2;
#endif
  if (kernel >= Kernel::Ssse3 && haveSsse3()) return escapeUnitsSsse3;
#endif
#if defined(__GNUC__)
  if (kernel >= Kernel::Vector) return escapeUnits<VectorUnits>;
#endif
  if (kernel >= Kernel::Word) return escapeUnits<WordUnits>;
  return escapeUnits<ScalarUnits>;
}

Kernel bestKernel() {
  if (haveAvx2()) return Kernel::Avx2;
  if (haveSsse3()) return Kernel::Ssse3;
  return kHaveVectorTypes ? Kernel::Vector : Kernel::Word;
}

}  // namespace

std::vector<Kernel> availableKernels() {
  std::vector<Kernel> kernels{Kernel::Scalar, Kernel::Word};
  if (kHaveVectorTypes) kernels.push_back(Kernel::Vector);
  if (haveSsse3()) kernels.push_back(Kernel::Ssse3);
  if (haveAvx2()) kernels.push_back(Kernel::Avx2);
  return kernels;
}

std::string_view kernelName(Kernel kernel) {
  switch (kernel) {
    case Kernel::Scalar:
      return "scalar";
    case Kernel::Word:
      return "word";
    case Kernel::Vector:
      return "vector";
    case Kernel::Ssse3:
      return "ssse3";
    case Kernel::Avx2:
      break;
  }
  return "avx2";
}

Piece putEscapedBytesWith(Kernel kernel, char* out, const uint8_t* bytes, size_t n,
                          bool stopAtNul) {
  return bytesFunction(kernel)(out, bytes, n, stopAtNul);
}

Piece putEscapedUnitsWith(Kernel kernel, char* out, const uint8_t* units, size_t count, bool last) {
  return unitsFunction(kernel)(out, units, count, last);
}

// Chosen on first use, whenever that is: a call per text then costs one
// indirect call.
Piece putEscapedBytes(char* out, const uint8_t* bytes, size_t n, bool stopAtNul) {
  static const BytesFunction best = bytesFunction(bestKernel());
  return best(out, bytes, n, stopAtNul);
}

Piece putEscapedUnits(char* out, const uint8_t* units, size_t count, bool last) {
  static const UnitsFunction best = unitsFunction(bestKernel());
  return best(out, units, count, last);
}

}  // namespace csv_escape
