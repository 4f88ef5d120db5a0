#ifndef RECOVER_SCAN_TEST_SUPPORT_H_
#define RECOVER_SCAN_TEST_SUPPORT_H_

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "recover/habits.h"
#include "recover/scan.h"
#include "support/store_builder.h"

// Scans of stores built by hand, for the recovery's tests, and the pieces
// those stores are made of.

// A scan of a built store. The found entries' fields point into the
// buffers, which live as long.
struct Scan {
  std::unique_ptr<ByteBuffer> index;
  std::unique_ptr<ByteBuffer> data;
  ScanReport report;
  std::vector<FoundEntry> found;

  // The index offsets of the found entries.
  std::set<uint32_t> foundAt() const {
    std::set<uint32_t> offsets;
    for (const FoundEntry& entry : found) offsets.insert(entry.indexOffset);
    return offsets;
  }
};

// Scans `store` and checks what every scan must give: found entries in index
// order, numbered 1, 2, 3, ..., as many as the report counts.
inline Scan scan(const StoreBuilder& store) {
  Scan result;
  result.index = std::make_unique<ByteBuffer>(bufferOf(store.index()));
  result.data = std::make_unique<ByteBuffer>(bufferOf(store.data()));
  result.report = scanStore(*result.index, *result.data, store.layout(),
                            [&result](const FoundEntry& entry) { result.found.push_back(entry); });
  for (size_t i = 0; i < result.found.size(); ++i) {
    EXPECT_EQ(i + 1, result.found[i].row.ordinal);
    if (i > 0) {
      EXPECT_LT(result.found[i - 1].indexOffset, result.found[i].indexOffset);
    }
  }
  EXPECT_EQ(result.found.size(), result.report.foundEntries);
  return result;
}

// The offsets of entries `first` to `last` of the block at `block`.
inline std::set<uint32_t> entriesOf(const StoreBuilder& store, uint32_t block, size_t first,
                                    size_t last) {
  std::set<uint32_t> offsets;
  for (size_t entry = first; entry <= last; ++entry)
    offsets.insert(store.entryOffset(block, entry));
  return offsets;
}

// `count` records, each with a text of its own; their offsets.
inline std::vector<uint32_t> addRecords(StoreBuilder& store, size_t count) {
  std::vector<uint32_t> offsets;
  for (size_t i = 0; i < count; ++i) {
    offsets.push_back(store.addRecord("message " + std::to_string(i + 1)));
  }
  return offsets;
}

// One entry for each record, numbered from `first`: numbers past the end of
// the data file, so that no reading takes one for a record's offset.
inline std::vector<EntrySpec> entriesFor(const std::vector<uint32_t>& records,
                                         uint32_t first = 50001) {
  std::vector<EntrySpec> entries;
  for (size_t i = 0; i < records.size(); ++i) {
    const uint32_t n = first + static_cast<uint32_t>(i);
    entries.push_back({records[i], 1000000 + 60 * n, n, "Ann"});
  }
  return entries;
}

// A chain of one block whose entries, as many as a habit needs, show the
// store's habits: reserved bytes of 0, texts padded with zeros, no
// timestamp, number or text empty, records at offsets that do not end in a
// zero byte. Returns the block's offset.
inline uint32_t chainShowingHabits(StoreBuilder& store) {
  return store.chainBlocks({entriesFor(addRecords(store, kHabitEvidence), 1000001)}, {0})[0];
}

// Zero bytes behind everything in the index so far, enough that nothing
// ends at them.
inline void appendZeros(StoreBuilder& store) { store.index().append(200, '\0'); }

// Room for `entries` more entries behind everything in the index so far:
// zero bytes, the unused slots a writer leaves behind a block's entries.
inline void appendRoom(StoreBuilder& store, size_t entries) {
  store.index().append(entries * store.entrySize(), '\0');
}

// Room behind the block that ends the index so far, as long as the next
// block's header needs for that block's entries to lie in the step of
// this room's slots.
inline void appendRoomInStepWithTheNextEntries(StoreBuilder& store) {
  store.index().append(store.entrySize() - kBlockHeaderSize, '\0');
}

// Copies of a block's entries `first` to `last` behind everything in the
// index so far: the room a writer left behind the block's count.
inline void appendCopiesOf(StoreBuilder& store, uint32_t block, size_t first, size_t last) {
  for (size_t entry = first; entry <= last; ++entry) {
    store.index().append(store.index().substr(store.entryOffset(block, entry), store.entrySize()));
  }
}

// Zero-filled damage that begins at the high byte of the count of the
// block at `block` and runs over its first `entries` entries: a count of
// 256 or more drops to its low byte, and the entries behind lie in the
// block's room.
inline void zeroFromCountHighByte(StoreBuilder& store, uint32_t block, size_t entries) {
  const uint32_t from = block + kEntryCountOffset + 1;
  store.zeroIndexRange(from, store.entryOffset(block, entries) - from);
}

// The same from the count's low byte: the count drops to 0.
inline void zeroFromCount(StoreBuilder& store, uint32_t block, size_t entries) {
  const uint32_t from = block + kEntryCountOffset;
  store.zeroIndexRange(from, store.entryOffset(block, entries) - from);
}

// Zero-filled damage from inside entry `entry` of the block at `block`
// over the block `behind` lying right behind it, its header and its first
// `entries` entries, and the next one's dataOffset and time: the block
// behind keeps that entry's number and text, and its entries from the one
// after on.
inline void zeroIntoTheBlockBehind(StoreBuilder& store, uint32_t block, size_t entry,
                                   uint32_t behind, size_t entries) {
  const uint32_t from = store.entryOffset(block, entry) + kTimestampOffset;
  const uint32_t to = store.entryOffset(behind, entries) + kEntryNumberOffset;
  store.zeroIndexRange(from, to - from);
}

// Entries a writer removed from the block that ends the index so far, by
// lowering its count: they stay whole behind it, on records of their own.
// Returns where the first lies.
inline uint32_t appendRemovedEntries(StoreBuilder& store, size_t count, uint32_t firstNumber) {
  return store.appendHeaderlessEntries(entriesFor(addRecords(store, count), firstNumber));
}

// Bytes that are neither zeros nor entries behind everything in the index
// so far: what is left of an older block.
inline void appendStrayBytes(StoreBuilder& store, size_t count) {
  store.index().append(count, 'x');
}

// Misreadings. In the current layout a reading twelve bytes late takes an
// entry's first two text units for its dataOffset: a text of one character
// reads as that character's code. The decoys are records at such offsets;
// kTextReadPastData reads as an offset past every data file these tests
// build, and kPastData is one, where the records of lost entries went when
// the data file was cut.
constexpr uint32_t kDecoys[] = {300, 400, 500, 600, 700, 800, 900, 1000, 1100, 1200};
constexpr uint32_t kPastData = 60000;
constexpr const char* kTextReadPastData = "Jo";

// The text of one character, U+0020 to U+D7FF, that reads as `offset`.
inline std::string textReadAs(uint32_t offset) {
  std::string utf8;
  if (offset < 0x80) {
    utf8 += static_cast<char>(offset);
  } else if (offset < 0x800) {
    utf8 += static_cast<char>(0xC0 | (offset >> 6));
    utf8 += static_cast<char>(0x80 | (offset & 0x3F));
  } else {
    utf8 += static_cast<char>(0xE0 | (offset >> 12));
    utf8 += static_cast<char>(0x80 | ((offset >> 6) & 0x3F));
    utf8 += static_cast<char>(0x80 | (offset & 0x3F));
  }
  return utf8;
}

// A text of fourteen characters whose field, read a block header's size
// early (in the step of a block right in front of its own), gives the next
// entry's dataOffset as `offset`: the high byte of its thirteenth unit, its
// fourteenth, and the low byte of the zero unit behind. `offset` is a
// printable character times 256.
inline std::string textReadAHeaderEarlyAs(uint32_t offset) {
  return "subject line " + std::string(1, static_cast<char>(offset >> 8));
}

// Makes entry `entry` of the block at `block` read, from its second byte
// on, as a block header that links to `target` (its dataOffset the link)
// and counts `count` entries (the low half of its entry number); returns
// where that header lies.
inline uint32_t misreadAsHeader(StoreBuilder& store, uint32_t block, size_t entry, uint32_t target,
                                uint16_t count) {
  const uint32_t at = store.entryOffset(block, entry);
  StoreBuilder::putU32(store.index(), at + kDataOffsetOffset, target);
  StoreBuilder::putU32(store.index(), at + kEntryNumberOffset, 0x10000u | count);
  return at + kDataOffsetOffset;
}

// The text of a lost entry whose field, from its seventh byte on, reads as
// `offset`: under a header misread one byte into an entry of its block (by
// misreadAsHeader), at it or before it, the misread entries take those
// bytes for their dataOffsets. The offset's two bytes must be printable in
// the legacy layout.
inline std::string textReadFromItsSeventhByteAs(StoreLayout layout, uint32_t offset) {
  if (layout == StoreLayout::Current) return "Ann" + textReadAs(offset);
  return std::string("Joann ") + static_cast<char>(offset & 0xFF) + static_cast<char>(offset >> 8);
}

// Two records at offsets whose bytes are printable, for such texts to meet;
// their offsets.
inline std::vector<uint32_t> addRecordsAtPrintableOffsets(StoreBuilder& store) {
  std::vector<uint32_t> records;
  for (const uint32_t offset : {0x2A41u, 0x2B41u}) {
    store.padDataTo(offset);
    records.push_back(store.addRecord("met by chance"));
  }
  return records;
}

// A chain-less store of the current layout whose data file holds a first
// record and the decoys, with filler up to `dataSize`.
inline StoreBuilder storeWithDecoys(uint32_t dataSize = 2000) {
  StoreBuilder store(StoreLayout::Current);
  store.addRecord("first");
  for (const uint32_t decoy : kDecoys) {
    store.padDataTo(decoy);
    store.addRecord("decoy");
  }
  store.padDataTo(dataSize);
  store.addRecord("last");
  return store;
}

// Lost entries whose records went with the end of the data file, one for
// each text; their numbers lie past the data file too.
inline std::vector<EntrySpec> cutEntries(const std::vector<std::string>& texts) {
  std::vector<EntrySpec> entries;
  for (size_t i = 0; i < texts.size(); ++i) {
    const auto n = static_cast<uint32_t>(i + 1);
    entries.push_back({kPastData + n, 1000000 + 60 * n, kPastData + n, texts[i]});
  }
  return entries;
}

// Behind everything in the index so far, then zero bytes: a lost block of
// four entries on records of their own whose header was zeroed, so that
// nothing but their records and the store's habits places them, each
// changed by `breakHabit` (block, entry) to break a habit. Their offsets.
inline std::set<uint32_t> appendLostEntriesBreaking(
    StoreBuilder& store, const std::function<void(StoreBuilder&, uint32_t, size_t)>& breakHabit) {
  const uint32_t block = store.appendBlock(0, entriesFor(addRecords(store, 4), 11));
  store.zeroIndexRange(block, kBlockHeaderSize);
  for (size_t entry = 0; entry < 4; ++entry) breakHabit(store, block, entry);
  appendZeros(store);
  return entriesOf(store, block, 0, 3);
}

// Ways to break a habit, for appendLostEntriesBreaking.
inline void withoutTimestamp(StoreBuilder& store, uint32_t block, size_t entry) {
  store.zeroEntryFrom(block, entry, kTimestampOffset, 4);
}
inline void withReservedByteSet(StoreBuilder& store, uint32_t block, size_t entry) {
  store.setEntryReserved(block, entry, 0x5A);
}

// A record whose text holds another record whole: two records that share
// bytes, as no store writes them. Returns the outer one and the inner one.
inline std::pair<uint32_t, uint32_t> addRecordHoldingAnother(StoreBuilder& store) {
  const bool current = store.layout() == StoreLayout::Current;
  const std::string inner = current ? StoreBuilder::rawRecordImage(4, 0, std::string("o\0k\0", 4))
                                    : StoreBuilder::rawRecordImage(3, 0, "ok");
  const std::string text = std::string(current ? "x\0" : "xy") + inner + (current ? "z\0" : "zz");
  const auto length = static_cast<uint32_t>(current ? text.size() : text.size() + 1);
  const uint32_t outer = store.addRawRecord(length, 0, text);
  return {outer, outer + kRecordHeaderSize + 2};
}

// Behind everything in the index so far, four lost blocks linked one to the
// next, between stray bytes, whose records went with the end of the data
// file but for one survivor each; the third block's survivor is on the data
// file's first record, at `firstRecord` (0), numbered one past the entry
// before it and one short of the entry after it. Nothing but the store's
// numbering in turn has that one written: any reading across padding
// reaches the record at 0. Returns where it lies.
inline uint32_t appendLinkedSurvivorOnTheFirstRecord(StoreBuilder& store, uint32_t firstRecord) {
  std::vector<uint32_t> blocks;
  for (uint32_t b = 0; b < 4; ++b) {
    appendStrayBytes(store, 5);
    std::vector<uint32_t> records(12);
    for (uint32_t e = 0; e < records.size(); ++e) records[e] = 400000 + 1000 * (12 * b + e);
    records[3 + b] = b == 2 ? firstRecord : store.addRecord("survivor " + std::to_string(b));
    blocks.push_back(store.appendBlock(0, entriesFor(records, 70001 + 12 * b)));
  }
  appendStrayBytes(store, 5);
  for (size_t b = 0; b + 1 < blocks.size(); ++b) store.setNextBlock(blocks[b], blocks[b + 1]);
  return store.entryOffset(blocks[2], 5);
}

#endif  // RECOVER_SCAN_TEST_SUPPORT_H_
