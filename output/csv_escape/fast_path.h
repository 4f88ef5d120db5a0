#ifndef OUTPUT_CSV_ESCAPE_FAST_PATH_H_
#define OUTPUT_CSV_ESCAPE_FAST_PATH_H_

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "output/csv_escape.h"
#include "text/utf16.h"

// The one escaping loop that every kernel runs: groups of kWidth bytes or
// units through the kernel's fast path while it can take them, and one at a
// time, the careful way, where it cannot.
namespace csv_escape {

// A fast path over groups of kWidth bytes or units at `at`. putWhole puts
// the whole group and moves `out` past it when none of them needs a second
// look, and otherwise returns false with `out` unchanged. put puts the group
// up to the first that needs a second look, at most `limit` of them, sets
// `taken` to their number and returns the new end. putTail(out, text, i, n,
// taken) does the same for the last 1 to kWidth - 1 of a text of n, from
// position i. Each may store up to the slack beyond the room of what it took.
template <typename Fast>
concept FastPath = requires(char*& movedOut, char* out, const uint8_t* at, size_t n,
                            size_t& taken) {
  requires(Fast::kWidth > 0);
  { Fast::putWhole(movedOut, at) } -> std::same_as<bool>;
  { Fast::put(out, at, n, taken) } -> std::same_as<char*>;
  { Fast::putTail(out, at, n, n, taken) } -> std::same_as<char*>;
};

// Every byte or unit the careful way.
struct NoFastPath {};
template <StopAtNul>
using NoFastBytes = NoFastPath;

template <typename Fast>
concept FastPathOrNone = FastPath<Fast> || std::same_as<Fast, NoFastPath>;

// The last few of a text through a copy filled up with plain ones, for a
// fast path that cannot load less than a whole group.
template <FastPath Fast, typename Unit>
char* putPaddedTail(char* out, const uint8_t* at, size_t remaining, size_t& taken) {
  Unit block[Fast::kWidth];
  std::fill(std::begin(block), std::end(block), Unit{'x'});
  std::memcpy(block, at, remaining * sizeof(Unit));
  return Fast::put(out, reinterpret_cast<const uint8_t*>(block), remaining, taken);
}

#if defined(__GNUC__)
// Records lie one after the other in the data file, far more of them than
// the caches hold: asking for the bytes ahead early saves a few percent.
inline void prefetchAhead(const uint8_t* at) { __builtin_prefetch(at + 1024); }
#else
inline void prefetchAhead(const uint8_t*) {}
#endif

// Runs `fast` over the text from `i` while whole groups need no second look
// (where the next goes does not wait for this one's bytes), then over the
// next group up to what does. Returns the new end; `i` is then n, or the
// position of an element for the careful way.
template <typename Fast>
char* putFast(char* out, const uint8_t* text, size_t elementSize, size_t& i, size_t n) {
  while (n - i >= Fast::kWidth && Fast::putWhole(out, text + elementSize * i)) {
    prefetchAhead(text + elementSize * i);
    i += Fast::kWidth;
  }
  if (i == n) return out;
  size_t taken = 0;
  out = n - i >= Fast::kWidth ? Fast::put(out, text + elementSize * i, Fast::kWidth, taken)
                              : Fast::putTail(out, text, i, n, taken);
  i += taken;
  return out;
}

template <FastPathOrNone Fast, StopAtNul kStop>
Piece escapeBytes(char* out, const uint8_t* bytes, size_t n) {
  size_t i = 0;
  while (i < n) {
    if constexpr (FastPath<Fast>) {
      out = putFast<Fast>(out, bytes, 1, i, n);
      if (i == n) break;
    }
    const uint8_t byte = bytes[i];
    if (kStop == StopAtNul::Yes && byte == 0) return {out, i, true};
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

// escapeBytes for either kind of text, the fast path built for each.
template <template <StopAtNul> typename Fast>
Piece escapeBytesAs(char* out, const uint8_t* bytes, size_t n, StopAtNul stop) {
  return stop == StopAtNul::Yes ? escapeBytes<Fast<StopAtNul::Yes>, StopAtNul::Yes>(out, bytes, n)
                                : escapeBytes<Fast<StopAtNul::No>, StopAtNul::No>(out, bytes, n);
}

template <FastPathOrNone Fast>
Piece escapeUnits(char* out, const uint8_t* units, size_t count, LastPiece last) {
  size_t i = 0;
  while (i < count) {
    if constexpr (FastPath<Fast>) {
      out = putFast<Fast>(out, units, 2, i, count);
      if (i == count) break;
    }
    const uint32_t unit = utf16::unitAt(units, i);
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
      if (last == LastPiece::No && i + 1 == count && unit <= 0xDBFF) break;
      const utf16::CodePoint cp = utf16::decodeAt(units, i, count);
      out = utf16::encode(cp.value, out);
      i += cp.units;
    }
  }
  return {out, 2 * i, false};
}

}  // namespace csv_escape

#endif  // OUTPUT_CSV_ESCAPE_FAST_PATH_H_
