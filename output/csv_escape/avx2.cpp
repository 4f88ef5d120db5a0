// Sixteen units at a time with AVX2 on x86-64 (GCC or Clang), built for that
// target alone and used where the processor has it; bytes, which gain
// nothing from wider registers, and the last few units of a text go the
// SSSE3 way. Not on Windows, where the stack is aligned to 16 bytes only and
// GCC may spill 32-byte registers with aligned moves.
#include "output/csv_escape/kernels.h"

#if defined(__GNUC__) && defined(__x86_64__) && !defined(_WIN32)
#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "output/csv_escape/fast_path.h"
#include "output/csv_escape/target.h"

ZANDREL_TARGET_BEGIN("avx2")
#include "output/csv_escape/x86_units.h"

namespace csv_escape {
namespace {

// The 256-bit registers of AVX2, with the members of Sse128.
struct Avx256 {
  using Reg = __m256i;
  using Bits = uint32_t;
  static constexpr size_t kUnits = 16;

  static Reg load(const uint8_t* at) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
  }
  static Bits bits(Reg lanes) { return static_cast<Bits>(_mm256_movemask_epi8(lanes)); }
  static Reg splat(int16_t value) { return _mm256_set1_epi16(value); }
  static Reg equal(Reg a, Reg b) { return _mm256_cmpeq_epi16(a, b); }
  static Reg both(Reg a, Reg b) { return _mm256_and_si256(a, b); }
  static Reg either(Reg a, Reg b) { return _mm256_or_si256(a, b); }
  static Reg flip(Reg a, Reg b) { return _mm256_xor_si256(a, b); }
  static Reg notAnd(Reg a, Reg b) { return _mm256_andnot_si256(a, b); }
  static Reg minus(Reg a, Reg b) { return _mm256_sub_epi16(a, b); }
  static Reg right(Reg a, int n) { return _mm256_srli_epi16(a, n); }
  static Reg left(Reg a, int n) { return _mm256_slli_epi16(a, n); }
  static Reg select(Reg mask, Reg yes, Reg no) { return _mm256_blendv_epi8(no, yes, mask); }
  // Each lane's unit before it, across the middle of the register too.
  static Reg unitBefore(Reg lanes) {
    return _mm256_alignr_epi8(lanes, _mm256_permute2x128_si256(lanes, lanes, 0x08), 14);
  }
  static void putNarrowed(char* out, Reg lanes) {
    Sse128::store(
        out, _mm_packus_epi16(_mm256_castsi256_si128(lanes), _mm256_extracti128_si256(lanes, 1)));
  }
  // Each 128-bit half unpacks on its own: `a` holds the forms of units 0-3
  // and 8-11, `b` those of 4-7 and 12-15.
  static char* putForms(char* out, Reg a, Reg b, Bits index, size_t taken) {
    const unsigned rows[4] = {index & 0xFF, (index >> 8) & 0xFF, (index >> 16) & 0xFF, index >> 24};
    const __m256i packedA = _mm256_shuffle_epi8(a, packing(rows[0], rows[2]));
    const __m256i packedB = _mm256_shuffle_epi8(b, packing(rows[1], rows[3]));
    // Where each four go, worked out before any is stored: no store waits
    // on the one before.
    char* starts[4];
    starts[0] = out;
    starts[1] = starts[0] + kFormPacking.bytesBefore[rows[0]][4];
    starts[2] = starts[1] + kFormPacking.bytesBefore[rows[1]][4];
    starts[3] = starts[2] + kFormPacking.bytesBefore[rows[2]][4];
    Sse128::store(starts[0], _mm256_castsi256_si128(packedA));
    Sse128::store(starts[1], _mm256_castsi256_si128(packedB));
    Sse128::store(starts[2], _mm256_extracti128_si256(packedA, 1));
    Sse128::store(starts[3], _mm256_extracti128_si256(packedB, 1));
    if (taken == kUnits) return starts[3] + kFormPacking.bytesBefore[rows[3]][4];
    return starts[taken / 4] + kFormPacking.bytesBefore[rows[taken / 4]][taken % 4];
  }
  // Two rows of the packing table, one for each 128-bit half.
  static Reg packing(unsigned low, unsigned high) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(Sse128::packing(low)),
                                   Sse128::packing(high), 1);
  }
  static Reg unpackLow(Reg a, Reg b) { return _mm256_unpacklo_epi16(a, b); }
  static Reg unpackHigh(Reg a, Reg b) { return _mm256_unpackhi_epi16(a, b); }
};

// Built for AVX2 as a whole, the fast path inlined into its loop: a call per
// sixteen units would cost more than the units do.
__attribute__((flatten)) Piece escapeUnitsAvx2(char* out, const uint8_t* units, size_t count,
                                               LastPiece last) {
  return escapeUnits<X86Units<Avx256>>(out, units, count, last);
}

}  // namespace
}  // namespace csv_escape
ZANDREL_TARGET_END

namespace csv_escape {

KernelFunctions avx2Kernel() {
  const KernelFunctions ssse3 = ssse3Kernel();
  __builtin_cpu_init();
  if (ssse3.bytes == nullptr || !__builtin_cpu_supports("avx2")) return {nullptr, nullptr};
  return {ssse3.bytes, escapeUnitsAvx2};
}

}  // namespace csv_escape
#else
csv_escape::KernelFunctions csv_escape::avx2Kernel() { return {nullptr, nullptr}; }
#endif
