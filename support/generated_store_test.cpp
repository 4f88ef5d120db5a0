/*
 * Tests generated stores in three ways: by the hash of their bytes, by reading them back, and by
 * the variety they show. Each test builds a store from a layout, a size and a seed; where it also
 * needs the entries, it asks for them with the same arguments, so that the two lists match
 * position by position in chain order. chainEntries supplies the matching index offsets, which
 * lets a test compare an entry's raw bytes with what it was made from.
 */
#include "support/generated_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "store/walk.h"
#include "support/store_damage.h"

namespace {

// FNV-1a, 64 bits: the same number for the same bytes on every platform.
uint64_t hashOf(const std::string& bytes) {
  uint64_t hash = 0xCBF29CE484222325ull;
  // The cast matters: where char is signed, a byte from 0x80 up would sign-extend and flip the
  // high bits of the hash too, giving another number than where it is unsigned.
  for (const char c : bytes) hash = (hash ^ static_cast<uint8_t>(c)) * 0x100000001B3ull;
  return hash;
}

// Index offsets of the chain's entries, in chain order.
std::vector<uint32_t> chainEntries(const StoreBuilder& store) {
  std::vector<uint32_t> entries;
  for (const uint32_t block : chainOf(store).blocks) {
    // The count is 16 bits wide; the cast drops the two reserved bytes that the 32-bit read takes
    // in above it, which a varied store may fill.
    const auto count = static_cast<int16_t>(u32At(store.index(), block + kEntryCountOffset));
    for (int16_t i = 0; i < count; ++i) {
      entries.push_back(store.entryOffset(block, static_cast<size_t>(i)));
    }
  }
  return entries;
}

// Plain stores feed the parity runs and the benchmarks: a change to their
// bytes must be on purpose. Varied ones are pinned too, so that a platform
// that draws differently fails here.
TEST(GeneratedStore, BytesArePinned) {
  const struct {
    StoreLayout layout;
    StoreVariety variety;
    uint64_t entries;
    uint64_t seed;
    uint64_t index;
    uint64_t data;
  } cases[] = {
      {StoreLayout::Current, StoreVariety::Plain, 500, 7, 0x75BBA3EB4E910E6Dull,
       0x17B4C262AFA864BBull},
      {StoreLayout::Legacy, StoreVariety::Plain, 500, 31337, 0x38B5A7B00F72A57Eull,
       0xA2BAEB50F1B1445Eull},
      {StoreLayout::Current, StoreVariety::Varied, 500, 3, 0x23C6077B63D7CB00ull,
       0x4B7E5CB04BA77D03ull},
      {StoreLayout::Legacy, StoreVariety::Varied, 500, 4, 0xBF42BDEDA46B8B08ull,
       0x2D74C4CE42ACA6E0ull},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seed);
    const StoreBuilder store = generatedStore(c.layout, c.entries, c.seed, c.variety);
    EXPECT_EQ(c.index, hashOf(store.index()));
    EXPECT_EQ(c.data, hashOf(store.data()));
  }
}

// Whatever a varied store does with the bytes around them, the export reads
// exactly the entries it was made of, and the damage tests' truth holds
// each with its record.
TEST(GeneratedStore, VariedStoreWalksToItsEntries) {
  for (const StoreLayout layout : {StoreLayout::Current, StoreLayout::Legacy}) {
    for (uint64_t seed = 1; seed <= 8; ++seed) {
      SCOPED_TRACE(seed);
      const StoreBuilder store = generatedStore(layout, 1200, seed, StoreVariety::Varied);
      const std::vector<GeneratedEntry> entries =
          generatedEntries(layout, 1200, seed, StoreVariety::Varied);
      ASSERT_EQ(1200u, entries.size());

      ByteBuffer index = bufferOf(store.index());
      ByteBuffer data = bufferOf(store.data());
      size_t i = 0;
      // An ASSERT here leaves only the callback, not the test, and the walk goes on; surplus rows
      // are then caught by the total below.
      const uint64_t walked = walkStore(index, data, layout, [&](const MessageRow& row) {
        ASSERT_LT(i, entries.size());
        const GeneratedEntry& e = entries[i++];
        EXPECT_EQ(e.fields.timestamp, row.timestamp);
        EXPECT_EQ(e.fields.entryNumber, row.entryNumber);
        EXPECT_EQ(e.fields.text, row.entryText.view());
        EXPECT_EQ(e.recordFlag, row.recordFlag);
        EXPECT_EQ(e.recordText, row.recordText.view());
      });
      // A walk that stops early passes every check made per row, so the total has to be compared
      // as well.
      EXPECT_EQ(1200u, walked);

      const std::map<uint32_t, EntryBytes> truth = entryBytes(store);
      const std::vector<uint32_t> offsets = chainEntries(store);
      ASSERT_EQ(1200u, offsets.size());
      ASSERT_EQ(1200u, truth.size());
      for (size_t k = 0; k < offsets.size(); ++k) {
        // at() throws for a chain offset the truth lacks, so a missing entry cannot pass as an
        // empty one.
        const EntryBytes& bytes = truth.at(offsets[k]);
        EXPECT_EQ(entries[k].fields.dataOffset, u32At(bytes.entry, kDataOffsetOffset));
        EXPECT_EQ(store.recordTextBytes(entries[k].recordText),
                  bytes.record.substr(kRecordHeaderSize));
        // Nothing has been damaged here, so every entry must count as surviving.
        EXPECT_TRUE(survived(store, offsets[k], bytes));
      }
    }
  }
}

// What a current store shows of each choice, read from its bytes.
std::map<std::string, bool> traitsOf(uint64_t seed) {
  const StoreBuilder store = generatedStore(StoreLayout::Current, 1500, seed, StoreVariety::Varied);
  const std::vector<GeneratedEntry> entries =
      generatedEntries(StoreLayout::Current, 1500, seed, StoreVariety::Varied);
  const std::string& index = store.index();
  const std::string& data = store.data();
  std::map<std::string, bool> seen;
  // Indexing inserts false the first time, so a trait that is looked at but not shown is still
  // recorded. The last test needs that to see the false outcome and to count the traits.
  auto note = [&seen](const char* trait, bool shown) { seen[trait] = seen[trait] || shown; };

  note("index header reserved bytes", std::any_of(index.begin(), index.begin() + kFirstBlockOffset,
                                                  [](char c) { return c != 0; }));
  const std::vector<uint32_t> offsets = chainEntries(store);
  std::set<char> entryFirst;
  std::set<std::string> recordFirst;
  std::vector<std::pair<uint32_t, uint32_t>> reached;  // record extents
  for (size_t k = 0; k < offsets.size(); ++k) {
    const uint32_t at = offsets[k];
    const EntrySpec& fields = entries[k].fields;
    entryFirst.insert(index[at]);
    // The text is followed by a two-byte zero, which is not padding. "abc" takes 6 bytes, so its
    // padding starts at byte 8; a text of 20 units gives 42, past the field, and the loop below
    // does not run.
    const size_t end = store.recordTextBytes(fields.text).size() + 2;
    for (size_t b = end; b < kCurrentEntryTextSize - 1; ++b) {
      note("bytes after an entry text's end", index[at + kEntryFixedSize + b] != 0);
    }
    note("the text field's odd byte", index[at + kEntryFixedSize + kCurrentEntryTextSize - 1] != 0);
    note("empty entry text", fields.text.empty());
    note("empty record text", entries[k].recordText.empty());
    note("zero timestamp", fields.timestamp == 0);
    note("zero entry number", fields.entryNumber == 0);
    note("a record at an odd offset", fields.dataOffset % 2 != 0);
    recordFirst.insert(data.substr(fields.dataOffset, kRecordLengthOffset));
    reached.emplace_back(fields.dataOffset,
                         fields.dataOffset + kRecordHeaderSize +
                             u32At(data, fields.dataOffset + kRecordLengthOffset));
    if (k == 0) continue;
    const EntrySpec& before = entries[k - 1].fields;
    note("timestamp before the one before", fields.timestamp < before.timestamp);
    // Two zero timestamps in a row are left out: zeros have a trait of their own and would show a
    // repeat that was not chosen.
    note("timestamp repeated", fields.timestamp != 0 && fields.timestamp == before.timestamp);
    note("entry number repeated",
         fields.entryNumber != 0 && fields.entryNumber == before.entryNumber);
    note("record shared with the entry before", fields.dataOffset == before.dataOffset);
  }
  // Of several different values at least one is not zero; a single value has to be looked at. A
  // constant fill of 0x5A thus shows this trait but not the next.
  note("entry reserved byte not zero", entryFirst.size() > 1 || *entryFirst.begin() != 0);
  note("entry reserved bytes differ", entryFirst.size() > 1);
  note("record reserved bytes not zero",
       recordFirst.size() > 1 || *recordFirst.begin() != std::string(kRecordLengthOffset, '\0'));
  note("record reserved bytes differ", recordFirst.size() > 1);

  // Sorted by start, a record that begins past the furthest end so far leaves a gap: after 0-20
  // and 20-35, one at 40 shows bytes 35-39 outside. Shared records repeat an extent and leave
  // none. Starting from 0 counts bytes before the first record too.
  std::sort(reached.begin(), reached.end());
  uint32_t covered = 0;
  for (const auto& [from, to] : reached) {
    note("data bytes outside every record", from > covered);
    covered = std::max(covered, to);
  }

  std::vector<uint32_t> blocks = chainOf(store).blocks;
  std::set<std::string> blockReserved;
  for (const uint32_t block : blocks) {
    const int16_t count = static_cast<int16_t>(u32At(index, block + kEntryCountOffset));
    note("a block of 1 entry", count == 1);
    // The chain's last block is left out, as it can be short merely because the entries ran out.
    note("a block of 5-60 entries", count >= 5 && count <= 60 && block != blocks.back());
    // The 4 + 7 reserved bytes, leaving out the header's first four bytes and the two of the
    // count.
    blockReserved.insert(index.substr(block + 4, 4) + index.substr(block + 10, 7));
  }
  note("block header reserved bytes not zero",
       blockReserved.size() > 1 || *blockReserved.begin() != std::string(11, '\0'));
  note("block header reserved bytes differ", blockReserved.size() > 1);
  // From here on file order is needed, to find each block's neighbour; the loop above relied on
  // chain order for its last block.
  std::sort(blocks.begin(), blocks.end());
  note("bytes before the first block", blocks.front() > kIndexHeaderSize);
  for (size_t b = 0; b < blocks.size(); ++b) {
    const auto count = static_cast<uint32_t>(u32At(index, blocks[b] + kEntryCountOffset) & 0x7FFF);
    // The offset of the entry one past the last is where the block's entries end.
    const uint32_t end = store.entryOffset(blocks[b], count);
    const uint32_t next = b + 1 < blocks.size() ? blocks[b + 1] : uint32_t(index.size());
    note("bytes between blocks", next > end);
    // A stale copy: one of the block's last entries again behind it.
    for (uint32_t k = 1; k <= std::min(count, 8u) && next >= end + kCurrentEntrySize; ++k) {
      note("a copy of an entry behind its block",
           index.compare(end, kCurrentEntrySize, index, end - k * kCurrentEntrySize,
                         kCurrentEntrySize) == 0);
    }
  }
  return seen;
}

// Every choice is taken both ways within a handful of seeds, so the figures
// meet stores that keep each habit and stores that break it.
TEST(GeneratedStore, VariedStoresKeepAndBreakEachHabit) {
  std::map<std::string, std::set<bool>> outcomes;
  for (uint64_t seed = 1; seed <= 16; ++seed) {
    for (const auto& [trait, shown] : traitsOf(seed)) outcomes[trait].insert(shown);
  }
  // The number of different traits traitsOf notes; it changes with each trait added or removed
  // there.
  EXPECT_EQ(24u, outcomes.size());
  for (const auto& [trait, shown] : outcomes) EXPECT_EQ(2u, shown.size()) << trait;
}

}  // namespace
