// Utf8Text from arbitrary bytes: the invariants of every value, and the
// division into characters against a reference written from the rule in
// text/utf8_text.h.
//
// Input: one control byte, then the text. A control byte below 0x80 builds
// with no maximum; from 0x80 up its low 7 bits are the maximum number of
// characters.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_checks.h"
#include "store/byte_buffer.h"
#include "store/text_fields.h"
#include "text/utf8_text.h"

namespace {

struct Character {
  size_t offset;
  size_t length;
};

// The rule, table first: a lead byte's length, or 0 for a byte that begins
// no sequence (a continuation byte, FE, FF).
size_t leadLength(uint8_t byte) {
  if (byte <= 0x7F) return 1;
  if (byte <= 0xBF) return 0;
  if (byte <= 0xDF) return 2;
  if (byte <= 0xEF) return 3;
  if (byte <= 0xF7) return 4;
  if (byte <= 0xFB) return 5;
  if (byte <= 0xFD) return 6;
  return 0;
}

struct Division {
  std::vector<Character> characters;
  bool malformed = false;
};

Division divide(std::string_view text) {
  Division division;
  size_t at = 0;
  while (at < text.size()) {
    const auto first = static_cast<uint8_t>(text[at]);
    const size_t wanted = leadLength(first);
    size_t length = 1;
    if (wanted == 0) {
      division.malformed = true;
    } else {
      while (length < wanted && at + length < text.size() &&
             (static_cast<uint8_t>(text[at + length]) >> 6) == 2) {
        ++length;
      }
      if (length < wanted) division.malformed = true;
    }
    division.characters.push_back({at, length});
    at += length;
  }
  return division;
}

// `text` must hold exactly the bytes of the first `taken` characters of
// `source`, with their counts.
void checkAgainstReference(const Utf8Text& text, std::string_view source, size_t taken) {
  checkUtf8TextInvariants(text);
  const Division all = divide(source);
  FUZZ_CHECK(taken <= all.characters.size());
  const size_t length =
      taken == 0 ? 0 : all.characters[taken - 1].offset + all.characters[taken - 1].length;
  FUZZ_CHECK(text.view() == source.substr(0, length));
  FUZZ_CHECK(text.charCount() == taken);

  const Division kept = divide(source.substr(0, length));
  FUZZ_CHECK(text.malformed() == kept.malformed);
  uint32_t entry = 0;
  for (const Character& c : kept.characters) {
    if (static_cast<uint8_t>(source[c.offset]) < 0x80) continue;
    FUZZ_CHECK(entry < text.multiByteCount());
    FUZZ_CHECK(text.multiByteOffsets()[entry] == c.offset);
    ++entry;
  }
  FUZZ_CHECK(entry == text.multiByteCount());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint32_t maxChars = data[0] < 0x80 ? Utf8Text::kNoMaximum : uint32_t{data[0]} & 0x7Fu;
  const std::string_view field(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string_view text = field.substr(0, field.find('\0'));
  const size_t characters = divide(text).characters.size();

  checkAgainstReference(Utf8Text::fromBytes(text), text, characters);

  // The NUL-terminated constructor, in storage of exactly the text's size so
  // that a read past its NUL is caught.
  std::vector<char> terminated(text.begin(), text.end());
  terminated.push_back('\0');
  checkAgainstReference(Utf8Text(terminated.data(), maxChars), text,
                        std::min<size_t>(characters, maxChars));

  // The 8-bit field reader takes the whole field or nothing and stops at the
  // first NUL within it.
  ByteBuffer buffer;
  buffer.assign({data + 1, size - 1});
  const auto n = static_cast<uint32_t>(size - 1);
  const Utf8Text read = readNarrowText(buffer, n);
  checkAgainstReference(read, text, characters);
  FUZZ_CHECK(buffer.cursor() == n);
  FUZZ_CHECK(readNarrowText(buffer, 1).byteSize() == 0);
  FUZZ_CHECK(buffer.cursor() == n);
  return 0;
}
