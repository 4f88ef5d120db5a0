#ifndef TEXT_UTF8_TEXT_H_
#define TEXT_UTF8_TEXT_H_

#include <cstdint>
#include <memory>
#include <string_view>

// An immutable text: NUL-terminated bytes (UTF-8, or a legacy field's 8-bit
// bytes unchanged) and the number of characters in them.
//
// How bytes divide into characters, one rule for every count and table:
// a byte below 0x80 is a character; a lead byte of length L (C0-DF: 2,
// E0-EF: 3, F0-F7: 4, F8-FB: 5, FC-FD: 6) takes up to L - 1 continuation
// bytes (80-BF) that directly follow it; any other byte (a continuation byte
// not taken by a lead byte, FE, FF) is a character by itself. A lead byte
// that gets fewer continuation bytes than L - 1, and any byte of the third
// kind, mark the value malformed.
//
// A value owns its storage; it is moved, never copied.
class Utf8Text {
 public:
  static constexpr uint32_t kNoMaximum = 0xFFFFFFFF;

  // The empty value: cStr() is "" and charCount() 0.
  Utf8Text() = default;
  // Copies `source` (NUL-terminated, may be null) up to its NUL or until
  // `maxChars` characters have been taken.
  Utf8Text(const char* source, uint32_t maxChars);
  // Copies `bytes`, which hold no NUL; for fields of known length.
  static Utf8Text fromBytes(std::string_view bytes);
  // Converts UTF-16 code units, up to the first zero unit if any. A surrogate
  // pair becomes one 4-byte sequence; an unpaired surrogate becomes U+FFFD.
  static Utf8Text fromUtf16(std::u16string_view units);
  // The same for units stored little-endian in `bytes`, whose odd last byte
  // (if any) is ignored; conversion ends at the first zero unit.
  static Utf8Text fromUtf16Le(const uint8_t* bytes, uint32_t byteLength);

  Utf8Text(Utf8Text&&) noexcept = default;
  Utf8Text& operator=(Utf8Text&&) noexcept = default;
  Utf8Text(const Utf8Text&) = delete;
  Utf8Text& operator=(const Utf8Text&) = delete;

  const char* cStr() const { return bytes_ ? bytes_.get() : ""; }
  std::string_view view() const {
    return byteSize_ ? std::string_view(bytes_.get(), byteSize_ - 1) : "";
  }
  uint32_t charCount() const { return charCount_; }
  // Bytes held, the NUL included; 0 for the empty value.
  uint32_t byteSize() const { return byteSize_; }
  // Byte offsets of the characters whose first byte is 0x80 or above.
  const uint32_t* multiByteOffsets() const { return multiByteOffsets_.get(); }
  uint32_t multiByteCount() const { return multiByteCount_; }
  bool malformed() const { return malformed_; }

  // Length of the character that begins at `position` of `text`, by the rule
  // above; 1 at or beyond byteSize(). `text` is this value's bytes.
  uint32_t sequenceLength(const char* text, uint32_t position) const;

 private:
  std::unique_ptr<char[]> bytes_;
  uint32_t byteSize_ = 0;
  uint32_t charCount_ = 0;
  std::unique_ptr<uint32_t[]> multiByteOffsets_;
  uint32_t multiByteCount_ = 0;
  bool malformed_ = false;

  static Utf8Text build(const char* bytes, uint32_t length, uint32_t maxChars);
  // `count` UTF-16LE units, none of them zero.
  static Utf8Text convertUtf16Le(const uint8_t* units, uint32_t count);
};

#endif  // TEXT_UTF8_TEXT_H_
