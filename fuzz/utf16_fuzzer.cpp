// The UTF-16LE to UTF-8 conversion against a reference decoder written for
// this target: the same bytes, U+FFFD in the same places, the same counts and
// offsets; and well-formed input survives the way back to UTF-16. Every way
// the CSV export escapes text gives the bytes of the one-at-a-time way, and
// those are the text value's bytes escaped.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_checks.h"
#include "output/csv_escape.h"
#include "output/csv_escape/kernels.h"
#include "output/csv_line.h"
#include "store/byte_buffer.h"
#include "store/text_fields.h"
#include "text/utf8_text.h"

namespace {

// Units of a little-endian field: up to the first zero unit; an odd last
// byte belongs to no unit.
std::u16string unitsOf(const uint8_t* bytes, size_t size) {
  std::u16string units;
  for (size_t i = 0; i + 1 < size; i += 2) {
    const auto unit = static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
    if (unit == 0) break;
    units.push_back(unit);
  }
  return units;
}

bool isHigh(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLow(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

struct Decoded {
  std::u32string codePoints;
  bool wellFormed = true;
};

// A high surrogate with a low one right behind it is one code point; any
// other surrogate is replaced by U+FFFD.
Decoded decode(const std::u16string& units) {
  Decoded decoded;
  for (size_t i = 0; i < units.size(); ++i) {
    const char32_t unit = units[i];
    if (isHigh(unit) && i + 1 < units.size() && isLow(units[i + 1])) {
      decoded.codePoints.push_back(0x10000 + ((unit - 0xD800) * 0x400) + (units[i + 1] - 0xDC00));
      ++i;
    } else if (isHigh(unit) || isLow(unit)) {
      decoded.codePoints.push_back(0xFFFD);
      decoded.wellFormed = false;
    } else {
      decoded.codePoints.push_back(unit);
    }
  }
  return decoded;
}

std::string toUtf8(char32_t cp) {
  std::string out;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 + cp / 64);
    out += static_cast<char>(0x80 + cp % 64);
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 + cp / 4096);
    out += static_cast<char>(0x80 + cp / 64 % 64);
    out += static_cast<char>(0x80 + cp % 64);
  } else {
    out += static_cast<char>(0xF0 + cp / 262144);
    out += static_cast<char>(0x80 + cp / 4096 % 64);
    out += static_cast<char>(0x80 + cp / 64 % 64);
    out += static_cast<char>(0x80 + cp % 64);
  }
  return out;
}

// UTF-8 produced by the converter back to UTF-16; the converter's output is
// expected to be well-formed, so anything else is a finding.
std::u16string backToUtf16(std::string_view utf8) {
  std::u16string units;
  size_t i = 0;
  while (i < utf8.size()) {
    const auto b0 = static_cast<uint8_t>(utf8[i]);
    size_t length = 1;
    char32_t cp = b0;
    if (b0 >= 0xF0) {
      length = 4;
      cp = b0 & 0x07u;
    } else if (b0 >= 0xE0) {
      length = 3;
      cp = b0 & 0x0Fu;
    } else if (b0 >= 0xC0) {
      length = 2;
      cp = b0 & 0x1Fu;
    } else {
      FUZZ_CHECK(b0 < 0x80);
    }
    FUZZ_CHECK(i + length <= utf8.size());
    for (size_t k = 1; k < length; ++k) {
      const auto b = static_cast<uint8_t>(utf8[i + k]);
      FUZZ_CHECK((b & 0xC0) == 0x80);
      cp = cp * 64 + (b & 0x3Fu);
    }
    if (cp >= 0x10000) {
      units.push_back(static_cast<char16_t>(0xD800 + (cp - 0x10000) / 0x400));
      units.push_back(static_cast<char16_t>(0xDC00 + (cp - 0x10000) % 0x400));
    } else {
      units.push_back(static_cast<char16_t>(cp));
    }
    i += length;
  }
  return units;
}

void checkAgainstReference(const Utf8Text& text, const std::u16string& units) {
  checkUtf8TextInvariants(text);
  const Decoded decoded = decode(units);
  std::string expected;
  std::vector<uint32_t> multiByte;
  for (const char32_t cp : decoded.codePoints) {
    if (cp >= 0x80) multiByte.push_back(static_cast<uint32_t>(expected.size()));
    expected += toUtf8(cp);
  }
  FUZZ_CHECK(text.view() == expected);
  FUZZ_CHECK(text.charCount() == decoded.codePoints.size());
  FUZZ_CHECK(text.multiByteCount() == multiByte.size());
  for (size_t i = 0; i < multiByte.size(); ++i) {
    FUZZ_CHECK(text.multiByteOffsets()[i] == multiByte[i]);
  }
  FUZZ_CHECK(!text.malformed());
  if (decoded.wellFormed) FUZZ_CHECK(backToUtf16(text.view()) == units);
}

// Into exactly the room the call asks for, so that the sanitizer sees any
// byte stored past it; the input is libFuzzer's own, of exactly `size`.
std::string escapedUnits(csv_escape::Kernel kernel, const uint8_t* data, size_t size,
                         csv_escape::LastPiece last, size_t& consumed) {
  const size_t count = size / 2;
  std::vector<char> out(3 * count + csv_escape::kUnitSlack);
  const csv_escape::Piece piece =
      csv_escape::runnableKernel(kernel).units(out.data(), data, count, last);
  consumed = piece.consumed;
  FUZZ_CHECK(piece.consumed <= 2 * count);
  return {out.data(), piece.out};
}

std::string escapedBytes(csv_escape::Kernel kernel, const uint8_t* data, size_t size,
                         csv_escape::StopAtNul stop, size_t& consumed) {
  std::vector<char> out(2 * size + csv_escape::kByteSlack);
  const csv_escape::Piece piece =
      csv_escape::runnableKernel(kernel).bytes(out.data(), data, size, stop);
  consumed = piece.consumed;
  FUZZ_CHECK(piece.consumed <= size);
  return {out.data(), piece.out};
}

void checkEscapeKernels(const uint8_t* data, size_t size) {
  using csv_escape::LastPiece;
  using csv_escape::StopAtNul;
  for (const bool flag : {true, false}) {
    const LastPiece last = flag ? LastPiece::Yes : LastPiece::No;
    const StopAtNul stop = flag ? StopAtNul::Yes : StopAtNul::No;
    size_t scalarUnits = 0;
    size_t scalarBytes = 0;
    const std::string units =
        escapedUnits(csv_escape::Kernel::Scalar, data, size, last, scalarUnits);
    const std::string bytes =
        escapedBytes(csv_escape::Kernel::Scalar, data, size, stop, scalarBytes);
    for (const csv_escape::Kernel kernel : csv_escape::availableKernels()) {
      size_t consumed = 0;
      FUZZ_CHECK(escapedUnits(kernel, data, size, last, consumed) == units);
      FUZZ_CHECK(consumed == scalarUnits);
      FUZZ_CHECK(escapedBytes(kernel, data, size, stop, consumed) == bytes);
      FUZZ_CHECK(consumed == scalarBytes);
    }
    if (last == LastPiece::Yes) {
      FUZZ_CHECK(units == escapeCsvText(Utf8Text::fromUtf16Le(data, static_cast<uint32_t>(size))));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::u16string units = unitsOf(data, size);
  checkAgainstReference(Utf8Text::fromUtf16(units), units);
  checkAgainstReference(Utf8Text::fromUtf16Le(data, static_cast<uint32_t>(size)), units);

  // The field reader consumes exactly the field, whatever it holds.
  ByteBuffer buffer;
  buffer.assign({data, size});
  const auto n = static_cast<uint32_t>(size);
  checkAgainstReference(readWideText(buffer, n), units);
  FUZZ_CHECK(buffer.cursor() == n);

  checkEscapeKernels(data, size);
  return 0;
}
