#ifndef OUTPUT_CSV_ESCAPE_H_
#define OUTPUT_CSV_ESCAPE_H_

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

// Text as it stands between the quotes of a CSV field, put straight into an
// output buffer: CR becomes a blank, a double quote two, every other
// character is copied, and UTF-16LE text becomes UTF-8 on the way.
namespace csv_escape {

struct Piece {
  char* out;        // end of what was put
  size_t consumed;  // input bytes taken
  bool ended;       // the field's terminator was reached
};

// What a call may store beyond two bytes a byte, or three bytes a unit: the
// fast paths store whole vectors and keep only what they converted.
inline constexpr size_t kByteSlack = 16;
inline constexpr size_t kUnitSlack = 32;

// Escapes `n` bytes; with `stopAtNul` the text ends at a NUL, which is not
// put. Needs room for 2 * n + kByteSlack bytes.
Piece putEscapedBytes(char* out, const uint8_t* bytes, size_t n, bool stopAtNul);

// Converts `count` UTF-16LE units to UTF-8 and escapes them, ending at a zero
// unit; an unpaired surrogate becomes U+FFFD. When more units follow (`last`
// false), a high surrogate that is the last unit here is left for the next
// piece, so that a pair split between pieces still converts as a pair. Needs
// room for 3 * count + kUnitSlack bytes.
Piece putEscapedUnits(char* out, const uint8_t* units, size_t count, bool last);

// The ways of doing the above, slowest first: one byte or unit at a time;
// words of 64 bits; the vector types of GCC and Clang; SSSE3 and AVX2 on
// x86-64.
// Each gives the same bytes; the calls above take the fastest that this
// build and processor can run.
enum class Kernel { Scalar, Word, Vector, Ssse3, Avx2 };
// Scalar first, the fastest last.
std::vector<Kernel> availableKernels();
std::string_view kernelName(Kernel kernel);
Piece putEscapedBytesWith(Kernel kernel, char* out, const uint8_t* bytes, size_t n, bool stopAtNul);
Piece putEscapedUnitsWith(Kernel kernel, char* out, const uint8_t* units, size_t count, bool last);

}  // namespace csv_escape

#endif  // OUTPUT_CSV_ESCAPE_H_
