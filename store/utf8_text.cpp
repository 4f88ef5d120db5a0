#include "store/utf8_text.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "store/utf16.h"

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

// Eight bytes below 0x80: eight characters of one byte each.
bool eightAsciiBytes(const uint8_t* p) { return (utf16::loadWord(p) & 0x8080808080808080ull) == 0; }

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
    if (utf16::kWordFastPath && length - scanned >= 8 && maxChars - text.charCount_ >= 8 &&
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
      if (utf16::kWordFastPath && scanned - pos >= 8 && eightAsciiBytes(bytes + pos)) {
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

template <typename UnitAt>
Utf8Text Utf8Text::convertUtf16(uint32_t unitCount, UnitAt unitAt, const uint8_t* leUnits) {
  // With the units at hand as little-endian bytes, four units without a
  // surrogate are taken at once; everything else goes unit by unit.
  const bool words = utf16::kWordFastPath && leUnits != nullptr;
  auto wordAt = [leUnits](uint32_t i) { return utf16::loadWord(leUnits + 2 * size_t{i}); };

  Utf8Text text;
  uint64_t length = 0;
  for (uint32_t i = 0; i < unitCount;) {
    if (words && unitCount - i >= 4) {
      const uint64_t word = wordAt(i);
      if ((word & (utf16::kUnitLanes * 0xFF80)) == 0) {
        length += 4;
        text.charCount_ += 4;
        i += 4;
        continue;
      }
      if (utf16::anySurrogate(word) == 0) {
        const uint32_t beyondAscii = utf16::countLanes(utf16::lanesFrom(word, 0x80));
        length += 4 + beyondAscii + utf16::countLanes(utf16::lanesFrom(word, 0x800));
        text.charCount_ += 4;
        text.multiByteCount_ += beyondAscii;
        i += 4;
        continue;
      }
    }
    const utf16::CodePoint cp = utf16::decodeAt(i, unitCount, unitAt);
    length += utf16::encodedLength(cp.value);
    if (cp.value >= 0x80) ++text.multiByteCount_;
    ++text.charCount_;
    i += cp.units;
  }
  // The UTF-8 form and its NUL must fit the 32-bit byteSize; a text beyond
  // that (only a record of nearly 3 GiB can be one) converts to nothing, as
  // a failed conversion does.
  if (length == 0 || length >= std::numeric_limits<uint32_t>::max()) return Utf8Text();

  text.byteSize_ = static_cast<uint32_t>(length) + 1;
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
  for (uint32_t i = 0; i < unitCount;) {
    if (words && unitCount - i >= 4) {
      const uint64_t word = wordAt(i);
      if ((word & (utf16::kUnitLanes * 0xFF80)) == 0) {
        utf16::storeWord32(out, utf16::packUnits(word));
        out += 4;
        i += 4;
        continue;
      }
      if (utf16::anySurrogate(word) == 0) {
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
    const utf16::CodePoint cp = utf16::decodeAt(i, unitCount, unitAt);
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
  return convertUtf16(
      count, [units](size_t i) -> uint32_t { return units[i]; }, nullptr);
}

Utf8Text Utf8Text::fromUtf16Le(const uint8_t* bytes, uint32_t byteLength) {
  const uint32_t wholeUnits = byteLength / 2;
  uint32_t count = 0;
  if constexpr (utf16::kWordFastPath) {
    while (wholeUnits - count >= 4 &&
           utf16::anyZeroUnit(utf16::loadWord(bytes + 2 * size_t{count})) == 0) {
      count += 4;
    }
  }
  while (count < wholeUnits && utf16::unitAt(bytes, count) != 0) ++count;
  return convertUtf16(
      count, [bytes](size_t i) { return utf16::unitAt(bytes, i); }, bytes);
}
