// Sixteen bytes or eight units at a time with SSSE3 on x86-64 (GCC or
// Clang), built for that target alone and used where the processor has it.
#include "output/csv_escape/kernels.h"

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "output/csv_escape/fast_path.h"
#include "output/csv_escape/target.h"

ZANDREL_TARGET_BEGIN("ssse3")
#include "output/csv_escape/x86_units.h"

namespace csv_escape {
namespace {

template <StopAtNul kStop>
struct Ssse3Bytes {
  static constexpr size_t kWidth = 16;

  static unsigned specials(__m128i lanes) {
    __m128i special = _mm_or_si128(_mm_cmpeq_epi8(lanes, _mm_set1_epi8('"')),
                                   _mm_cmpeq_epi8(lanes, _mm_set1_epi8('\r')));
    if constexpr (kStop == StopAtNul::Yes) {
      special = _mm_or_si128(special, _mm_cmpeq_epi8(lanes, _mm_setzero_si128()));
    }
    return static_cast<unsigned>(_mm_movemask_epi8(special));
  }
  static bool putWhole(char*& out, const uint8_t* bytes) {
    const __m128i lanes = Sse128::load(bytes);
    if (specials(lanes) != 0) return false;
    Sse128::store(out, lanes);
    out += kWidth;
    return true;
  }
  static char* putLanes(char* out, __m128i lanes, size_t limit, size_t& taken) {
    Sse128::store(out, lanes);
    taken = std::min(limit, static_cast<size_t>(std::countr_zero(specials(lanes) | 0x10000u)));
    return out + taken;
  }
  static char* put(char* out, const uint8_t* bytes, size_t limit, size_t& taken) {
    return putLanes(out, Sse128::load(bytes), limit, taken);
  }
  static char* putTail(char* out, const uint8_t* bytes, size_t i, size_t n, size_t& taken) {
    if (n < kWidth) return putPaddedTail<Ssse3Bytes, uint8_t>(out, bytes + i, n - i, taken);
    return putLanes(out, Sse128::loadTail(bytes + n, n - i), n - i, taken);
  }
};

// Built for SSSE3 as a whole, the fast paths inlined into their loops: a
// call per sixteen bytes would cost more than the bytes do.
__attribute__((flatten)) Piece escapeBytesSsse3(char* out, const uint8_t* bytes, size_t n,
                                                StopAtNul stop) {
  return escapeBytesAs<Ssse3Bytes>(out, bytes, n, stop);
}

__attribute__((flatten)) Piece escapeUnitsSsse3(char* out, const uint8_t* units, size_t count,
                                                LastPiece last) {
  return escapeUnits<X86Units<Sse128>>(out, units, count, last);
}

}  // namespace
}  // namespace csv_escape
ZANDREL_TARGET_END

namespace csv_escape {

KernelFunctions ssse3Kernel() {
  __builtin_cpu_init();
  if (!__builtin_cpu_supports("ssse3")) return {nullptr, nullptr};
  return {escapeBytesSsse3, escapeUnitsSsse3};
}

}  // namespace csv_escape
#else
csv_escape::KernelFunctions csv_escape::ssse3Kernel() { return {nullptr, nullptr}; }
#endif
