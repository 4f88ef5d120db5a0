#ifndef OUTPUT_CSV_ESCAPE_H_
#define OUTPUT_CSV_ESCAPE_H_

#include <cstddef>
#include <cstdint>

// Text as it stands between the quotes of a CSV field, put straight into an
// output buffer: CR becomes a blank, a double quote two, every other
// character is copied, and UTF-16LE text becomes UTF-8 on the way.
//
// The fastest way this build and processor can run is chosen at the first
// call (output/csv_escape/kernels.h lists them); every way gives the same
// bytes.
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

// Whether a NUL byte ends the text, as in an 8-bit field, or is copied.
enum class StopAtNul : bool { No, Yes };

// Escapes `n` bytes; a NUL that ends the text is not put. Needs room for
// 2 * n + kByteSlack bytes.
Piece putEscapedBytes(char* out, const uint8_t* bytes, size_t n, StopAtNul stop);

// Whether this piece of UTF-16LE units ends the text, or more units of the
// same text follow in the next one.
enum class LastPiece : bool { No, Yes };

// Converts `count` UTF-16LE units to UTF-8 and escapes them, ending at a zero
// unit; an unpaired surrogate becomes U+FFFD. Unless this is the last piece,
// a high surrogate that is the last unit here is left for the next piece, so
// that a pair split between pieces still converts as a pair. Needs room for
// 3 * count + kUnitSlack bytes.
Piece putEscapedUnits(char* out, const uint8_t* units, size_t count, LastPiece last);

}  // namespace csv_escape

#endif  // OUTPUT_CSV_ESCAPE_H_
