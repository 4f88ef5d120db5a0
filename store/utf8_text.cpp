#include "store/utf8_text.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

bool isContinuation(uint8_t byte) { return (byte & 0xC0) == 0x80; }

// Length a byte announces as the first byte of a UTF-8 sequence:
//   00-7F 1 | C0-DF 2 | E0-EF 3 | F0-F7 4 | F8-FB 5 | FC-FD 6
// and 1 for bytes that begin no sequence (80-BF, FE, FF). Overlong forms and
// code points above U+10FFFF are not looked for.
uint32_t announcedLength(uint8_t byte) {
  if (byte < 0xC0) return 1;
  if (byte < 0xE0) return 2;
  if (byte < 0xF0) return 3;
  if (byte < 0xF8) return 4;
  if (byte < 0xFC) return 5;
  if (byte < 0xFE) return 6;
  return 1;
}

// The character at `p`: the first byte and the continuation bytes that follow
// it, at most as many as it announces, never at or past `end`.
uint32_t takenLength(const uint8_t* p, const uint8_t* end) {
  const uint32_t announced = announcedLength(*p);
  uint32_t n = 1;
  while (n < announced && p + n < end && isContinuation(p[n])) ++n;
  return n;
}

bool completeCharacter(uint8_t first, uint32_t taken) {
  if (first < 0x80) return true;
  const uint32_t announced = announcedLength(first);
  return announced > 1 && taken == announced;
}

struct CodePoint {
  uint32_t value;
  uint32_t units;  // 1, or 2 for a surrogate pair
};

constexpr uint32_t kReplacement = 0xFFFD;

template <typename UnitAt>
CodePoint decodeAt(uint32_t i, uint32_t count, UnitAt unitAt) {
  const uint32_t unit = unitAt(i);
  if (unit - 0xD800 > 0x7FF) return {unit, 1};  // not a surrogate
  if (unit <= 0xDBFF && i + 1 < count) {
    const uint32_t low = unitAt(i + 1);
    if (low - 0xDC00 <= 0x3FF) return {0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00), 2};
  }
  return {kReplacement, 1};
}

// UTF-8 form of a code point:
//   U+0000-U+007F      0xxxxxxx
//   U+0080-U+07FF      110xxxxx 10xxxxxx
//   U+0800-U+FFFF      1110xxxx 10xxxxxx 10xxxxxx
//   U+10000-U+10FFFF   11110xxx 10xxxxxx 10xxxxxx 10xxxxxx
uint32_t encodedLength(uint32_t cp) {
  if (cp < 0x80) return 1;
  if (cp < 0x800) return 2;
  if (cp < 0x10000) return 3;
  return 4;
}

char* encode(uint32_t cp, char* out) {
  auto put = [&out](uint32_t byte) { *out++ = static_cast<char>(static_cast<uint8_t>(byte)); };
  if (cp < 0x80) {
    put(cp);
  } else if (cp < 0x800) {
    put(0xC0 | (cp >> 6));
    put(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    put(0xE0 | (cp >> 12));
    put(0x80 | ((cp >> 6) & 0x3F));
    put(0x80 | (cp & 0x3F));
  } else {
    put(0xF0 | (cp >> 18));
    put(0x80 | ((cp >> 12) & 0x3F));
    put(0x80 | ((cp >> 6) & 0x3F));
    put(0x80 | (cp & 0x3F));
  }
  return out;
}

}  // namespace

Utf8Text::Utf8Text(const char* source, uint32_t maxChars) {
  if (source == nullptr) return;
  const size_t length = std::strlen(source);
  // A value holds at most 4 GiB - 1 bytes with its NUL.
  const auto kept = static_cast<uint32_t>(
      std::min<size_t>(length, std::numeric_limits<uint32_t>::max() - 1));
  *this = build(source, kept, maxChars);
}

Utf8Text Utf8Text::fromBytes(std::string_view bytes) {
  const auto kept = static_cast<uint32_t>(
      std::min<size_t>(bytes.size(), std::numeric_limits<uint32_t>::max() - 1));
  return build(bytes.data(), kept, kNoMaximum);
}

Utf8Text Utf8Text::build(const char* source, uint32_t length, uint32_t maxChars) {
  Utf8Text text;
  const auto* first = reinterpret_cast<const uint8_t*>(source);
  const uint8_t* end = first + length;

  uint32_t scanned = 0;
  while (scanned < length && text.charCount_ < maxChars) {
    const uint8_t lead = first[scanned];
    const uint32_t taken = takenLength(first + scanned, end);
    if (lead >= 0x80) ++text.multiByteCount_;
    if (!completeCharacter(lead, taken)) text.malformed_ = true;
    ++text.charCount_;
    scanned += taken;
  }
  if (scanned == 0) return Utf8Text();

  text.byteSize_ = scanned + 1;
  text.bytes_.reset(new char[text.byteSize_]);
  std::memcpy(text.bytes_.get(), source, scanned);
  text.bytes_[scanned] = '\0';

  if (text.multiByteCount_ > 0) {
    text.multiByteOffsets_.reset(new uint32_t[text.multiByteCount_]);
    uint32_t entry = 0;
    for (uint32_t pos = 0; pos < scanned; pos += text.sequenceLength(text.bytes_.get(), pos)) {
      if (static_cast<uint8_t>(text.bytes_[pos]) >= 0x80) text.multiByteOffsets_[entry++] = pos;
    }
  }
  return text;
}

uint32_t Utf8Text::sequenceLength(const char* text, uint32_t position) const {
  if (position >= byteSize_) return 1;
  const auto* p = reinterpret_cast<const uint8_t*>(text) + position;
  // Complete sequences need no look at the bytes that follow; otherwise the
  // NUL at byteSize_ - 1, being no continuation byte, bounds the look.
  if (!malformed_) return announcedLength(*p);
  return takenLength(p, reinterpret_cast<const uint8_t*>(text) + byteSize_);
}

template <typename UnitAt>
Utf8Text Utf8Text::convertUtf16(uint32_t unitCount, UnitAt unitAt) {
  Utf8Text text;
  uint64_t length = 0;
  for (uint32_t i = 0; i < unitCount;) {
    const CodePoint cp = decodeAt(i, unitCount, unitAt);
    length += encodedLength(cp.value);
    if (cp.value >= 0x80) ++text.multiByteCount_;
    ++text.charCount_;
    i += cp.units;
  }
  // The UTF-8 form and its NUL must fit the 32-bit byteSize; a text beyond
  // that (only a record of nearly 3 GiB can be one) converts to nothing, as
  // a failed conversion does.
  if (length == 0 || length >= std::numeric_limits<uint32_t>::max()) return Utf8Text();

  text.byteSize_ = static_cast<uint32_t>(length) + 1;
  text.bytes_.reset(new char[text.byteSize_]);
  if (text.multiByteCount_ > 0) text.multiByteOffsets_.reset(new uint32_t[text.multiByteCount_]);
  char* out = text.bytes_.get();
  uint32_t entry = 0;
  for (uint32_t i = 0; i < unitCount;) {
    const CodePoint cp = decodeAt(i, unitCount, unitAt);
    if (cp.value >= 0x80) text.multiByteOffsets_[entry++] = static_cast<uint32_t>(out - text.bytes_.get());
    out = encode(cp.value, out);
    i += cp.units;
  }
  *out = '\0';
  return text;
}

Utf8Text Utf8Text::fromUtf16(std::u16string_view units) {
  // A zero unit ends the text, as in a field: no NUL may stand inside a value.
  units = units.substr(0, units.find(u'\0'));
  const auto count = static_cast<uint32_t>(
      std::min<size_t>(units.size(), std::numeric_limits<uint32_t>::max()));
  return convertUtf16(count, [units](uint32_t i) -> uint32_t { return units[i]; });
}

Utf8Text Utf8Text::fromUtf16Le(const uint8_t* bytes, uint32_t byteLength) {
  auto unitAt = [bytes](uint32_t i) -> uint32_t {
    return uint32_t{bytes[2 * size_t{i}]} | (uint32_t{bytes[2 * size_t{i} + 1]} << 8);
  };
  const uint32_t wholeUnits = byteLength / 2;
  uint32_t count = 0;
  while (count < wholeUnits && unitAt(count) != 0) ++count;
  return convertUtf16(count, unitAt);
}
