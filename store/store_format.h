#ifndef STORE_STORE_FORMAT_H_
#define STORE_STORE_FORMAT_H_

#include <cstdint>

// The two store layouts. They differ only in the text fields: UTF-16LE in
// Current, 8-bit in Legacy, and the widths below. All numbers are
// little-endian; every offset is a position in its own file.
enum class StoreLayout { Current, Legacy };

// Index header: 64 + 8 reserved bytes, then firstBlock (u32) at 72.
constexpr uint32_t kIndexHeaderSeek = 64;
constexpr uint32_t kIndexHeaderSkip = 8;
constexpr uint32_t kFirstBlockOffset = kIndexHeaderSeek + kIndexHeaderSkip;  // 72
constexpr uint32_t kIndexHeaderSize = kFirstBlockOffset + 4;                 // 76

// Block header, 17 bytes: nextBlock (u32) at 0, 4 reserved, entryCount (i16)
// at 8, 7 reserved. Entries follow directly.
constexpr uint32_t kNextBlockOffset = 0;
constexpr uint32_t kEntryCountOffset = 8;
constexpr uint32_t kBlockHeaderSize = 17;

// Index entry: 1 reserved, dataOffset (u32) at 1, timestamp (u32) at 5,
// entryNumber (u32) at 9, then the entry text field at 13.
constexpr uint32_t kDataOffsetOffset = 1;
constexpr uint32_t kTimestampOffset = 5;
constexpr uint32_t kEntryNumberOffset = 9;
constexpr uint32_t kEntryFixedSize = 13;
constexpr uint32_t kCurrentEntryTextSize = 41;  // 20 UTF-16 units and 1 byte
constexpr uint32_t kLegacyEntryTextSize = 16;
constexpr uint32_t kCurrentEntrySize = kEntryFixedSize + kCurrentEntryTextSize;  // 54
constexpr uint32_t kLegacyEntrySize = kEntryFixedSize + kLegacyEntryTextSize;    // 29

// Data record: 2 + 4 reserved, recordLength (u32) at 6, recordFlag (u8) at
// 10, then the text at 11.
constexpr uint32_t kRecordLengthOffset = 6;
constexpr uint32_t kRecordFlagOffset = 10;
constexpr uint32_t kRecordHeaderSize = 11;

constexpr uint32_t entryTextSize(StoreLayout layout) {
  return layout == StoreLayout::Current ? kCurrentEntryTextSize : kLegacyEntryTextSize;
}
constexpr uint32_t entrySize(StoreLayout layout) { return kEntryFixedSize + entryTextSize(layout); }

// The bytes of record text a recordLength announces. Legacy lengths count one
// byte more than the text; the subtraction wraps, so a legacy length of 0
// asks for 4294967295 bytes, which never fit.
constexpr uint32_t recordTextSize(StoreLayout layout, uint32_t recordLength) {
  return layout == StoreLayout::Current ? recordLength : recordLength - 1u;
}

#endif  // STORE_STORE_FORMAT_H_
