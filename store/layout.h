#ifndef STORE_LAYOUT_H_
#define STORE_LAYOUT_H_

#include <cstdint>
#include <span>

#include "store/utf8_text.h"

// The two store layouts. They differ only in the text fields: UTF-16LE in
// Current, 8-bit in Legacy, and the widths below.
enum class StoreLayout { Current, Legacy };

// Index header: 64 + 8 reserved bytes, then firstBlock (u32) at 72.
constexpr uint32_t kIndexHeaderSeek = 64;
constexpr uint32_t kIndexHeaderSkip = 8;

// Block header, 17 bytes: nextBlock (u32), 4 reserved, entryCount (i16),
// 7 reserved. Entries follow directly.
constexpr uint32_t kBlockHeaderSize = 17;

// Index entry: 1 reserved, dataOffset (u32), timestamp (u32),
// entryNumber (u32), then the entry text field.
constexpr uint32_t kEntryFixedSize = 13;
constexpr uint32_t kCurrentEntryTextSize = 41;  // 20 UTF-16 units and 1 byte
constexpr uint32_t kLegacyEntryTextSize = 16;
constexpr uint32_t kCurrentEntrySize = kEntryFixedSize + kCurrentEntryTextSize;  // 54
constexpr uint32_t kLegacyEntrySize = kEntryFixedSize + kLegacyEntryTextSize;    // 29

// Data record: 2 + 4 reserved, recordLength (u32), recordFlag (u8), text.
constexpr uint32_t kRecordHeaderSize = 11;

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

#endif  // STORE_LAYOUT_H_
