#ifndef STORE_MESSAGE_ROW_H_
#define STORE_MESSAGE_ROW_H_

#include <cstdint>
#include <span>

#include "text/utf8_text.h"

// The joined values of one index entry and its data record.
struct MessageRow {
  uint64_t ordinal = 0;   // 1 for the first entry visited
  int64_t timestamp = 0;  // seconds since 1970 UTC, 0 to 4294967295
  uint32_t entryNumber = 0;
  Utf8Text entryText;
  uint8_t recordFlag = 0;
  Utf8Text recordText;
};

// The same entry as stored: the text fields are the field's bytes, not yet
// decoded (UTF-16LE in Current, 8-bit in Legacy), and empty when the field
// does not fit. They point into the buffers read.
struct StoredRow {
  uint64_t ordinal = 0;
  int64_t timestamp = 0;
  uint32_t entryNumber = 0;
  std::span<const uint8_t> entryField;
  uint8_t recordFlag = 0;
  std::span<const uint8_t> recordField;
};

#endif  // STORE_MESSAGE_ROW_H_
