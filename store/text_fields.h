#ifndef STORE_TEXT_FIELDS_H_
#define STORE_TEXT_FIELDS_H_

#include <cstdint>
#include <span>

#include "store/byte_buffer.h"
#include "text/utf8_text.h"

// Text fields of a fixed width `n` in bytes at the buffer's cursor. Each
// reader consumes exactly n bytes, or nothing when n is 0 or fewer than n
// bytes remain; then the text is empty. Nothing past the field is read.

// 8-bit text: the bytes before the first NUL (all n without one), unchanged.
Utf8Text readNarrowText(ByteBuffer& buffer, uint32_t n);

// UTF-16LE text: the whole units before the first zero unit, as UTF-8.
Utf8Text readWideText(ByteBuffer& buffer, uint32_t n);

// The same texts from a field already taken (readView); an empty field
// gives the empty text.
Utf8Text narrowFieldText(std::span<const uint8_t> field);
Utf8Text wideFieldText(std::span<const uint8_t> field);

#endif  // STORE_TEXT_FIELDS_H_
