#ifndef OUTPUT_CSV_ESCAPE_X86_UNITS_H_
#define OUTPUT_CSV_ESCAPE_X86_UNITS_H_

// The unit conversion that the SSSE3 and AVX2 kernels share, written once
// over the registers of either: eight units at a time in 128-bit registers,
// sixteen in 256-bit ones. For x86-64 with GCC or Clang only.
//
// A kernel file includes this header inside its ZANDREL_TARGET_BEGIN
// stretch (target.h), after every other header. What is here is then that
// file's own: the anonymous namespace keeps the code built for one target
// from standing in for the other's.
#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "output/csv_escape/fast_path.h"

namespace csv_escape {
namespace {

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

// The 128-bit registers of SSSE3, as the conversion below uses them; a
// 256-bit counterpart (avx2.cpp) offers the same members.
struct Sse128 {
  using Reg = __m128i;
  using Bits = uint32_t;  // two per unit, as movemask gives them
  static constexpr size_t kUnits = 8;

  static Reg load(const uint8_t* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  }
  static void store(char* out, __m128i bytes) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
  }
  // The last `bytes` (1 to 15) bytes of the sixteen ending at `end`, moved
  // to the front, the rest zero: a text's tail without reading past its end.
  static Reg loadTail(const uint8_t* end, size_t bytes) {
    // Sixteen lane numbers and sixteen "zero" lanes: the sixteen loaded from
    // 16 - r on move the last r bytes of a vector to its front.
    alignas(16) static constexpr uint8_t kMoveDown[32] = {
        0,    1,    2,    3,    4,    5,    6,    7,    8,    9,    10,
        11,   12,   13,   14,   15,   0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
        0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80};
    return _mm_shuffle_epi8(load(end - 16), load(kMoveDown + 16 - bytes));
  }
  static Bits bits(Reg lanes) { return static_cast<Bits>(_mm_movemask_epi8(lanes)); }
  static Reg splat(int16_t value) { return _mm_set1_epi16(value); }
  static Reg equal(Reg a, Reg b) { return _mm_cmpeq_epi16(a, b); }
  static Reg both(Reg a, Reg b) { return _mm_and_si128(a, b); }
  static Reg either(Reg a, Reg b) { return _mm_or_si128(a, b); }
  static Reg flip(Reg a, Reg b) { return _mm_xor_si128(a, b); }
  static Reg notAnd(Reg a, Reg b) { return _mm_andnot_si128(a, b); }
  static Reg minus(Reg a, Reg b) { return _mm_sub_epi16(a, b); }
  static Reg right(Reg a, int n) { return _mm_srli_epi16(a, n); }
  static Reg left(Reg a, int n) { return _mm_slli_epi16(a, n); }
  static Reg select(Reg mask, Reg yes, Reg no) {
    return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
  }
  // Each lane's unit before it; zero for the first.
  static Reg unitBefore(Reg lanes) { return _mm_slli_si128(lanes, 2); }
  // The low bytes of all units below U+0100, one after the other.
  static void putNarrowed(char* out, Reg lanes) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(lanes, lanes));
  }
  static Reg packing(unsigned row) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(kFormPacking.shuffle[row]));
  }
  // Packs the 32-bit forms of units 0-3 (`low`, from unpacking the low
  // halves) and 4-7 (`high`) to their UTF-8, `index` giving their lengths;
  // returns the end of the first `taken` units.
  static char* putForms(char* out, Reg low, Reg high, Bits index, size_t taken) {
    const unsigned rows[2] = {index & 0xFF, index >> 8};
    store(out, _mm_shuffle_epi8(low, packing(rows[0])));
    if (taken < 4) return out + kFormPacking.bytesBefore[rows[0]][taken];
    out += kFormPacking.bytesBefore[rows[0]][4];
    store(out, _mm_shuffle_epi8(high, packing(rows[1])));
    return out + kFormPacking.bytesBefore[rows[1]][taken - 4];
  }
  static Reg unpackLow(Reg a, Reg b) { return _mm_unpacklo_epi16(a, b); }
  static Reg unpackHigh(Reg a, Reg b) { return _mm_unpackhi_epi16(a, b); }
};

// The forms of all kUnits units are worked out side by side whatever their
// lengths, and a byte shuffle per four packs them: text that changes script
// every few characters takes no branch. Only a zero unit and a surrogate
// without its partner leave the vector: CR, the double quote and pairs are
// converted in it like any other unit.
template <typename V>
struct X86Units {
  using Reg = typename V::Reg;
  using Bits = typename V::Bits;
  static constexpr size_t kWidth = V::kUnits;
  static constexpr Bits kAllBits = static_cast<Bits>((uint64_t{1} << (2 * kWidth)) - 1);

  static constexpr auto kSurrogateBits = static_cast<int16_t>(0xF800);
  static constexpr auto kSurrogate = static_cast<int16_t>(0xD800);
  static constexpr auto kHalfBits = static_cast<int16_t>(0xFC00);
  static constexpr auto kLowSurrogate = static_cast<int16_t>(0xDC00);

  static Reg lanesWhere(Reg lanes, int16_t mask, int16_t value) {
    return V::equal(V::both(lanes, V::splat(mask)), V::splat(value));
  }
  // Lane bits of the zero units and of the surrogates.
  static Bits zeros(Reg lanes) { return V::bits(V::equal(lanes, V::splat(0))); }
  static Bits surrogates(Reg lanes) {
    return V::bits(lanesWhere(lanes, kSurrogateBits, kSurrogate));
  }
  // The surrogates that are not a high one followed in the next lane by a
  // low one. A pair split between two groups counts as unpaired here.
  static Bits unpaired(Reg lanes) {
    const Bits highs = V::bits(lanesWhere(lanes, kHalfBits, kSurrogate));
    const Bits lows = V::bits(lanesWhere(lanes, kHalfBits, kLowSurrogate));
    return ((highs & ~(lows >> 2)) | (lows & ~(highs << 2))) & kAllBits;
  }
  // The first set bit of a mask of lane bits; 2 * kWidth when none is.
  static size_t firstSetBit(Bits mask) {
    return static_cast<size_t>(std::countr_zero(uint64_t{mask} | (uint64_t{1} << (2 * kWidth))));
  }

  // Stores the UTF-8 of all units, escaped, and returns the end of the
  // first `taken` ones. With kPairs, surrogate lanes hold whole pairs: the
  // high one puts the first two bytes of the pair's four, the low one the
  // last two.
  template <bool kPairs>
  static char* convert(char* out, Reg lanes, size_t taken) {
    // CR becomes a blank; a double quote takes the two-byte form of two
    // quotes.
    const Reg isCr = V::equal(lanes, V::splat('\r'));
    lanes = V::flip(lanes, V::both(isCr, V::splat('\r' ^ ' ')));
    const Reg isQuote = V::equal(lanes, V::splat('"'));
    const Reg oneByte = V::notAnd(isQuote, lanesWhere(lanes, static_cast<int16_t>(0xFF80), 0));
    const Bits oneByteBits = V::bits(oneByte);
    if (oneByteBits == kAllBits) {
      V::putNarrowed(out, lanes);
      return out + taken;
    }
    Reg upToTwo = lanesWhere(lanes, kSurrogateBits, 0);
    // Lead bytes: the unit itself, 110xxxxx or 1110xxxx; continuation bytes
    // 10xxxxxx: the low six bits last, the middle six second of three.
    const Reg leadOfTwo = V::either(V::right(lanes, 6), V::splat(0xC0));
    const Reg leadOfThree = V::either(V::right(lanes, 12), V::splat(0xE0));
    const Reg lead = V::select(oneByte, lanes, V::select(upToTwo, leadOfTwo, leadOfThree));
    const Reg sixBits = V::splat(0x3F);
    const Reg tag = V::splat(0x80);
    const Reg last = V::either(V::both(lanes, sixBits), tag);
    const Reg middle = V::either(V::both(V::right(lanes, 6), sixBits), tag);
    const Reg second = V::select(upToTwo, last, middle);
    Reg leadAndSecond =
        V::select(isQuote, V::splat('"' * 0x101), V::either(lead, V::left(second, 8)));
    if constexpr (kPairs) {
      // The pair's code point less 0x10000 has 20 bits: the high unit gives
      // the top ten, the low one the bottom ten. Plus 0x10000, its bits from
      // 10 up are the high unit's ten plus 0x40.
      const Reg isHigh = lanesWhere(lanes, kHalfBits, kSurrogate);
      const Reg isLow = lanesWhere(lanes, kHalfBits, kLowSurrogate);
      const Reg top = V::minus(lanes, V::splat(static_cast<int16_t>(0xD7C0)));
      const Reg firstTwo =
          V::either(V::either(V::right(top, 8), V::splat(0xF0)),
                    V::left(V::either(V::both(V::right(top, 2), sixBits), tag), 8));
      // The third byte takes the high unit's last two bits, from the lane
      // before.
      const Reg third = V::either(V::either(V::left(V::both(V::unitBefore(lanes), V::splat(3)), 4),
                                            V::both(V::right(lanes, 6), V::splat(0x0F))),
                                  tag);
      const Reg lastTwo = V::either(third, V::left(last, 8));
      leadAndSecond = V::select(isHigh, firstTwo, V::select(isLow, lastTwo, leadAndSecond));
      upToTwo = V::either(upToTwo, V::either(isHigh, isLow));
    }
    const Bits index = (~oneByteBits & static_cast<Bits>(0x55555555u & kAllBits)) |
                       (~V::bits(upToTwo) & static_cast<Bits>(0xAAAAAAAAu & kAllBits));
    return V::putForms(out, V::unpackLow(leadAndSecond, last), V::unpackHigh(leadAndSecond, last),
                       index, taken);
  }

  static bool putWhole(char*& out, const uint8_t* units) {
    const Reg lanes = V::load(units);
    const Bits zero = zeros(lanes);
    const Bits surrogate = surrogates(lanes);
    if ((zero | surrogate) == 0) {
      out = convert<false>(out, lanes, kWidth);
      return true;
    }
    if (zero != 0 || unpaired(lanes) != 0) return false;
    out = convert<true>(out, lanes, kWidth);
    return true;
  }
  static char* putLanes(char* out, Reg lanes, size_t limit, size_t& taken) {
    const Bits zero = zeros(lanes);
    if (surrogates(lanes) == 0) {
      taken = std::min(limit, firstSetBit(zero) / 2);
      return convert<false>(out, lanes, taken);
    }
    // Lanes past `limit` are never a low surrogate, so a pair is never cut.
    taken = std::min(limit, firstSetBit(zero | unpaired(lanes)) / 2);
    return convert<true>(out, lanes, taken);
  }
  static char* put(char* out, const uint8_t* units, size_t limit, size_t& taken) {
    return putLanes(out, V::load(units), limit, taken);
  }
  // Eight at a time in 128-bit registers: the last few of a text loaded
  // without reading past it, or, from a text shorter than eight, copied.
  static char* putTail(char* out, const uint8_t* units, size_t i, size_t count, size_t& taken) {
    if constexpr (kWidth == Sse128::kUnits) {
      if (count < kWidth) {
        return putPaddedTail<X86Units, uint16_t>(out, units + 2 * i, count - i, taken);
      }
      return putLanes(out, V::loadTail(units + 2 * count, 2 * (count - i)), count - i, taken);
    } else {
      using Narrow = X86Units<Sse128>;
      if (count - i < Narrow::kWidth) return Narrow::putTail(out, units, i, count, taken);
      out = Narrow::put(out, units + 2 * i, Narrow::kWidth, taken);
      if (taken < Narrow::kWidth || count - i == Narrow::kWidth) return out;
      size_t more = 0;
      out = Narrow::putTail(out, units, i + Narrow::kWidth, count, more);
      taken += more;
      return out;
    }
  }
};

}  // namespace
}  // namespace csv_escape

#endif  // OUTPUT_CSV_ESCAPE_X86_UNITS_H_
