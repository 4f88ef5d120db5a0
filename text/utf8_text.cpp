#include "text/utf8_text.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "text/little_endian_lanes.h"
#include "text/utf16.h"

namespace {

namespace lanes = little_endian_lanes;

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

// Eight bytes below 0x80: eight characters of one byte each.
bool eightAsciiBytes(const uint8_t* p) { return lanes::eightAsciiBytes(lanes::loadWord(p)); }

}  // namespace

Utf8Text::Utf8Text(const char* source, uint32_t maxChars) {
  if (source == nullptr) return;
  const size_t length = std::strlen(source);
  // A value holds at most 4 GiB - 1 bytes with its NUL.
  const auto kept =
      static_cast<uint32_t>(std::min<size_t>(length, std::numeric_limits<uint32_t>::max() - 1));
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
    if (lanes::kHostIsLittleEndian && length - scanned >= 8 && maxChars - text.charCount_ >= 8 &&
        eightAsciiBytes(first + scanned)) {
      scanned += 8;
      text.charCount_ += 8;
      continue;
    }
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
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.bytes_.get());
    for (uint32_t pos = 0; pos < scanned;) {
      if (lanes::kHostIsLittleEndian && scanned - pos >= 8 && eightAsciiBytes(bytes + pos)) {
        pos += 8;
        continue;
      }
      if (bytes[pos] >= 0x80) text.multiByteOffsets_[entry++] = pos;
      pos += text.sequenceLength(text.bytes_.get(), pos);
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

Utf8Text Utf8Text::convertUtf16Le(const uint8_t* units, uint32_t count) {
  const utf16::Utf8Size size = utf16::utf8Size(units, count);
  // A text too long for the 32-bit byteSize (only a record of nearly 3 GiB
  // can be one) converts to nothing, as a failed conversion does.
  if (size.bytes == 0 || size.bytes > utf16::kMaxTextBytes) return Utf8Text();

  Utf8Text text;
  // At most one character per unit, and count is below 2^32.
  text.charCount_ = static_cast<uint32_t>(size.chars);
  text.multiByteCount_ = static_cast<uint32_t>(size.multiByteChars);
  text.byteSize_ = static_cast<uint32_t>(size.bytes) + 1;
  // Room for three bytes more than the text and one offset more than the
  // characters: the four units at once store four bytes and an offset for
  // every unit, and keep only what belongs.
  text.bytes_.reset(new char[size_t{text.byteSize_} + 3]);
  if (text.multiByteCount_ > 0) {
    text.multiByteOffsets_.reset(new uint32_t[size_t{text.multiByteCount_} + 1]);
  }
  char* const first = text.bytes_.get();
  char* out = first;
  uint32_t entry = 0;
  for (uint32_t i = 0; i < count;) {
    if (lanes::kHostIsLittleEndian && count - i >= 4) {
      const uint64_t word = lanes::loadWord(units + 2 * size_t{i});
      if (lanes::fourAsciiUnits(word)) {
        lanes::storeWord32(out, lanes::packUnits(word));
        out += 4;
        i += 4;
        continue;
      }
      if (lanes::anySurrogate(word) == 0) {
        for (int lane = 0; lane < 4; ++lane) {
          const auto unit = static_cast<uint32_t>((word >> (16 * lane)) & 0xFFFF);
          text.multiByteOffsets_[entry] = static_cast<uint32_t>(out - first);
          entry += unit >= 0x80;
          const uint32_t form = utf16::bmpForm(unit);
          std::memcpy(out, &form, sizeof form);
          out += utf16::bmpLength(unit);
        }
        i += 4;
        continue;
      }
    }
    const utf16::CodePoint cp = utf16::decodeAt(units, i, count);
    if (cp.value >= 0x80) text.multiByteOffsets_[entry++] = static_cast<uint32_t>(out - first);
    out = utf16::encode(cp.value, out);
    i += cp.units;
  }
  *out = '\0';
  return text;
}

Utf8Text Utf8Text::fromUtf16(std::u16string_view units) {
  // A zero unit ends the text, as in a field: no NUL may stand inside a value.
  units = units.substr(0, units.find(u'\0'));
  const auto count =
      static_cast<uint32_t>(std::min<size_t>(units.size(), std::numeric_limits<uint32_t>::max()));
  std::vector<uint8_t> bytes(2 * size_t{count});
  for (size_t i = 0; i < count; ++i) {
    bytes[2 * i] = static_cast<uint8_t>(units[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<uint8_t>(units[i] >> 8);
  }
  return convertUtf16Le(bytes.data(), count);
}

Utf8Text Utf8Text::fromUtf16Le(const uint8_t* bytes, uint32_t byteLength) {
  return convertUtf16Le(bytes,
                        static_cast<uint32_t>(utf16::unitsBeforeZero(bytes, byteLength / 2)));
}
