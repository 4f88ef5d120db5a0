// Every way of escaping must give the bytes of the careful one-at-a-time
// way, which in turn must give what the text value's own converter gives;
// none may read past its input or store past the room it asks for.
#include "output/csv_escape.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "output/csv_escape/kernels.h"
#include "output/csv_line.h"
#include "text/utf8_text.h"

namespace {

using csv_escape::Kernel;
using csv_escape::LastPiece;
using csv_escape::StopAtNul;

constexpr uint8_t kCanary = 0xA5;

struct Result {
  std::string text;
  size_t consumed;
  bool ended;

  bool operator==(const Result&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Result& result) {
  out << "{\"";
  for (const char c : result.text) out << (c == '\r' ? "\\r" : std::string(1, c));
  return out << "\", consumed " << result.consumed << (result.ended ? ", ended}" : "}");
}

// Runs one call on an exact-size copy of the input (so that a sanitizer
// sees any read past it) into exactly the room asked for, followed by
// canary bytes that must stay untouched.
template <typename Call>
Result run(const std::vector<uint8_t>& input, size_t room, Call call) {
  const std::unique_ptr<uint8_t[]> exact(new uint8_t[input.size()]);
  if (!input.empty()) std::memcpy(exact.get(), input.data(), input.size());
  std::vector<char> out(room + 64, static_cast<char>(kCanary));
  const csv_escape::Piece piece = call(out.data(), exact.get());
  for (size_t k = room; k < out.size(); ++k) {
    EXPECT_EQ(static_cast<char>(kCanary), out[k]) << "stored past the room at " << k;
  }
  return {std::string(out.data(), piece.out), piece.consumed, piece.ended};
}

Result escapeUnits(Kernel kernel, const std::vector<uint8_t>& units, LastPiece last) {
  const size_t count = units.size() / 2;
  return run(units, 3 * count + csv_escape::kUnitSlack, [&](char* out, const uint8_t* in) {
    return csv_escape::runnableKernel(kernel).units(out, in, count, last);
  });
}

Result escapeBytes(Kernel kernel, const std::vector<uint8_t>& bytes, StopAtNul stop) {
  return run(bytes, 2 * bytes.size() + csv_escape::kByteSlack, [&](char* out, const uint8_t* in) {
    return csv_escape::runnableKernel(kernel).bytes(out, in, bytes.size(), stop);
  });
}

std::vector<uint8_t> unitBytes(const std::vector<uint16_t>& units) {
  std::vector<uint8_t> bytes;
  for (const uint16_t unit : units) {
    bytes.push_back(static_cast<uint8_t>(unit & 0xFF));
    bytes.push_back(static_cast<uint8_t>(unit >> 8));
  }
  return bytes;
}

// Every kernel against the scalar one, for units and, with the same values
// cut to bytes, for bytes.
void expectKernelsAgree(const std::vector<uint16_t>& units) {
  const std::vector<uint8_t> bytes = unitBytes(units);
  std::vector<uint8_t> narrow;
  for (const uint16_t unit : units) narrow.push_back(static_cast<uint8_t>(unit));
  // Last piece or not; NUL ends the text or not.
  for (const bool flag : {true, false}) {
    const LastPiece last = flag ? LastPiece::Yes : LastPiece::No;
    const StopAtNul stop = flag ? StopAtNul::Yes : StopAtNul::No;
    const Result units = escapeUnits(Kernel::Scalar, bytes, last);
    const Result narrowText = escapeBytes(Kernel::Scalar, narrow, stop);
    for (const Kernel kernel : csv_escape::availableKernels()) {
      SCOPED_TRACE(csv_escape::kernelName(kernel));
      EXPECT_EQ(units, escapeUnits(kernel, bytes, last)) << "last " << flag;
      EXPECT_EQ(narrowText, escapeBytes(kernel, narrow, stop)) << "stopAtNul " << flag;
    }
  }
}

TEST(CsvEscape, ScalarGivesTheTextValuesBytesEscaped) {
  const struct {
    std::vector<uint16_t> units;
    const char* text;
    size_t consumedUnits;
    bool ended;
  } cases[] = {
      {{}, "", 0, false},
      {{'a', '"', 'b', '\r', '\n', 'c'}, "a\"\"b \nc", 6, false},
      {{0xE9, 0x43F, 0x4F60, 0xD83D, 0xDE00},
       "\xC3\xA9\xD0\xBF\xE4\xBD\xA0\xF0\x9F\x98\x80",
       5,
       false},
      {{0xDE00, 'x', 0xD83D}, "\xEF\xBF\xBDx\xEF\xBF\xBD", 3, false},  // lone low, lone high
      {{'o', 'k', 0, 'n', 'o'}, "ok", 2, true},
      {{0xFFFF, 0x7FF, 0x800, 0x80, 0x7F},
       "\xEF\xBF\xBF\xDF\xBF\xE0\xA0\x80\xC2\x80\x7F",
       5,
       false},
  };
  for (const auto& c : cases) {
    const Result result = escapeUnits(Kernel::Scalar, unitBytes(c.units), LastPiece::Yes);
    EXPECT_EQ((Result{c.text, 2 * c.consumedUnits, c.ended}), result);
  }
}

TEST(CsvEscape, AHighSurrogateLastInAPieceWaitsForTheNext) {
  const std::vector<uint8_t> units = unitBytes({'a', 'b', 0xD83D});
  for (const Kernel kernel : csv_escape::availableKernels()) {
    SCOPED_TRACE(csv_escape::kernelName(kernel));
    EXPECT_EQ((Result{"ab", 4, false}), escapeUnits(kernel, units, LastPiece::No));
    EXPECT_EQ((Result{"ab\xEF\xBF\xBD", 6, false}), escapeUnits(kernel, units, LastPiece::Yes));
  }
}

TEST(CsvEscape, KernelsAgreeWhereverTheSpecialUnitStands) {
  // One unit that needs a second look, at every place of texts of every
  // length up to three groups of sixteen and a tail.
  const uint16_t specials[] = {0, '"', '\r', 0xD83D, 0xDE00};
  const uint16_t fills[] = {'a', 0xE9, 0x4F60};
  for (size_t length = 0; length <= 52; ++length) {
    for (const uint16_t fill : fills) {
      std::vector<uint16_t> units(length, fill);
      expectKernelsAgree(units);
      for (size_t at = 0; at < length; ++at) {
        for (const uint16_t special : specials) {
          units[at] = special;
          expectKernelsAgree(units);
          if (at + 1 < length && special == 0xD83D) {  // a whole pair
            units[at + 1] = 0xDE00;
            expectKernelsAgree(units);
            units[at + 1] = fill;
          }
          units[at] = fill;
        }
      }
    }
  }
}

TEST(CsvEscape, KernelsAgreeOnRandomMixedText) {
  // Units drawn from every class the conversion tells apart, so that groups
  // mix one-, two- and three-byte forms, pairs, lone halves and specials.
  const uint16_t alphabet[] = {'a',    'Z',    ' ',    '"',    '\r',   '\n',   0,      0x7F,
                               0x80,   0xE9,   0x7FF,  0x800,  0x4F60, 0xFFFD, 0xFFFF, 0xD800,
                               0xDBFF, 0xDC00, 0xDFFF, 0xD83D, 0xDE00, 0x43F,  0x3042, 0xFF};
  std::mt19937_64 random(20261213);
  const Kernel best = csv_escape::availableKernels().back();
  for (int round = 0; round < 4000; ++round) {
    std::vector<uint16_t> units(random() % 80);
    // Mostly one class with others mixed in, as real text is.
    const uint64_t main = random() % std::size(alphabet);
    for (uint16_t& unit : units) {
      unit = random() % 4 == 0 ? alphabet[random() % std::size(alphabet)] : alphabet[main];
    }
    expectKernelsAgree(units);
    // The fastest kernel against the text value's own converter.
    std::vector<uint16_t> whole = units;
    whole.push_back(0);
    const std::vector<uint8_t> bytes = unitBytes(whole);
    const Utf8Text text = Utf8Text::fromUtf16Le(bytes.data(), static_cast<uint32_t>(bytes.size()));
    EXPECT_EQ(escapeCsvText(text), escapeUnits(best, bytes, LastPiece::Yes).text);
    if (HasFailure()) return;
  }
}

}  // namespace
