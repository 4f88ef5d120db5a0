#include "recover/scan.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "store/walk.h"
#include "support/generated_store.h"
#include "support/store_builder.h"

namespace {

struct Scan {
  ScanReport report;
  std::vector<FoundEntry> found;
};

Scan scan(const StoreBuilder& store) {
  ByteBuffer index = bufferOf(store.index());
  ByteBuffer data = bufferOf(store.data());
  Scan result;
  result.report = scanStore(index, data, store.layout(),
                            [&result](const FoundEntry& entry) { result.found.push_back(entry); });
  // Index order, ordinals 1, 2, 3, ...
  for (size_t i = 0; i < result.found.size(); ++i) {
    EXPECT_EQ(i + 1, result.found[i].row.ordinal);
    if (i > 0) {
      EXPECT_LT(result.found[i - 1].indexOffset, result.found[i].indexOffset);
    }
  }
  EXPECT_EQ(result.found.size(), result.report.foundEntries);
  return result;
}

uint32_t u32At(const std::string& image, uint64_t at) {
  uint32_t value = 0;
  for (uint64_t i = 4; i > 0; --i) value = (value << 8) | static_cast<uint8_t>(image[at + i - 1]);
  return value;
}

// Index offsets of the blocks and entries the chain reaches, read the way
// the export follows it.
struct Chain {
  std::vector<uint32_t> blocks;
  std::set<uint32_t> entries;
};

Chain chainOf(const StoreBuilder& store) {
  ByteBuffer index = bufferOf(store.index());
  Chain chain;
  uint32_t block = walk_detail::readFirstBlock(index);
  for (uint64_t left = walk_detail::countChainBlocks(index, block); left > 0; --left) {
    const walk_detail::BlockHeader header = walk_detail::readBlockHeader(index, block);
    chain.blocks.push_back(block);
    for (int32_t i = 0; i < header.entryCount; ++i) {
      chain.entries.insert(store.entryOffset(block, static_cast<size_t>(i)));
    }
    block = header.nextBlock;
  }
  return chain;
}

// The bytes of an entry and of its record, which a damaged copy must still
// hold for the entry to count as recoverable.
struct EntryBytes {
  std::string entry;
  std::string record;
};

std::map<uint32_t, EntryBytes> entryBytes(const StoreBuilder& store) {
  std::map<uint32_t, EntryBytes> entries;
  const bool current = store.layout() == StoreLayout::Current;
  for (const uint32_t at : chainOf(store).entries) {
    const uint32_t record = u32At(store.index(), at + kDataOffsetOffset);
    const uint32_t length = u32At(store.data(), record + kRecordLengthOffset);
    entries[at] = {
        store.index().substr(at, store.entrySize()),
        store.data().substr(record, kRecordHeaderSize + (current ? length : length - 1))};
  }
  return entries;
}

bool survived(const StoreBuilder& damaged, uint32_t at, const EntryBytes& bytes) {
  if (damaged.index().size() < at + bytes.entry.size() ||
      damaged.index().compare(at, bytes.entry.size(), bytes.entry) != 0) {
    return false;
  }
  const uint32_t record = u32At(bytes.entry, kDataOffsetOffset);
  return damaged.data().size() >= record + bytes.record.size() &&
         damaged.data().compare(record, bytes.record.size(), bytes.record) == 0;
}

using Damage = std::function<void(StoreBuilder&, const Chain&, std::mt19937_64&)>;

uint32_t below(std::mt19937_64& random, size_t bound) {
  return static_cast<uint32_t>(random() % bound);
}

void zeroRuns(StoreBuilder& store, std::mt19937_64& random, uint32_t length, int runs) {
  for (int i = 0; i < runs; ++i) {
    const uint32_t size = static_cast<uint32_t>(store.index().size());
    const uint32_t at = kIndexHeaderSize + below(random, size - kIndexHeaderSize);
    store.zeroIndexRange(at, std::min(length, size - at));
  }
}

class ScanTest : public ::testing::TestWithParam<StoreLayout> {};

TEST_P(ScanTest, UndamagedStoreHasNothingOutsideTheChain) {
  for (const uint64_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    const StoreBuilder store = generatedStore(GetParam(), 3000, seed);
    const Scan result = scan(store);
    EXPECT_TRUE(result.found.empty());
    EXPECT_EQ(0u, result.report.strayBytes);
    EXPECT_EQ(chainOf(store).blocks.size(), result.report.chainBlocks);
    EXPECT_EQ(3000u, result.report.chainEntries);
    EXPECT_EQ(ChainEnd::Clean, result.report.chainEnd);
  }
}

TEST_P(ScanTest, RandomBytesHoldNoEntries) {
  for (const uint64_t seed : {1u, 2u, 3u, 4u}) {
    SCOPED_TRACE(seed);
    std::mt19937_64 random(seed);
    StoreBuilder store(GetParam());
    // Small data files make more dataOffsets land inside them.
    for (size_t i = 0; i < 200000; ++i) store.index().push_back(static_cast<char>(random()));
    for (size_t i = 0; i < (seed % 2 ? 4096 : 300000); ++i) {
      store.data().push_back(static_cast<char>(random()));
    }
    EXPECT_TRUE(scan(store).found.empty());
  }
}

// Each kind of damage: every found entry is a real one, and nearly all the
// entries that survived it but the export no longer writes are found. Damage
// to the data file alone drops no entry, so there nothing may be found.
TEST_P(ScanTest, FindsTheEntriesEachDamageDrops) {
  const struct {
    const char* name;
    Damage damage;
  } kinds[] = {
      {"one 512-byte zero run",
       [](StoreBuilder& s, const Chain&, std::mt19937_64& r) { zeroRuns(s, r, 512, 1); }},
      {"one 4 KiB zero run",
       [](StoreBuilder& s, const Chain&, std::mt19937_64& r) { zeroRuns(s, r, 4096, 1); }},
      {"several 4 KiB zero runs",
       [](StoreBuilder& s, const Chain&, std::mt19937_64& r) {
         zeroRuns(s, r, 4096, 2 + static_cast<int>(below(r, 7)));
       }},
      {"several 512-byte zero runs",
       [](StoreBuilder& s, const Chain&, std::mt19937_64& r) {
         zeroRuns(s, r, 512, 2 + static_cast<int>(below(r, 7)));
       }},
      {"nextBlock set to 0",
       [](StoreBuilder& s, const Chain& c, std::mt19937_64& r) {
         s.setNextBlock(c.blocks[below(r, c.blocks.size())], 0);
       }},
      {"nextBlock set to garbage",
       [](StoreBuilder& s, const Chain& c, std::mt19937_64& r) {
         s.setNextBlock(c.blocks[below(r, c.blocks.size())], static_cast<uint32_t>(r()));
       }},
      {"index cut",
       [](StoreBuilder& s, const Chain&, std::mt19937_64& r) {
         s.truncateIndex(kIndexHeaderSize + below(r, s.index().size() - kIndexHeaderSize));
       }},
      {"data cut", [](StoreBuilder& s, const Chain&,
                      std::mt19937_64& r) { s.truncateData(1 + below(r, s.data().size() - 1)); }},
  };
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.name);
    uint64_t recoverable = 0;
    uint64_t recovered = 0;
    for (const uint64_t seed : {11u, 12u, 13u, 14u, 15u, 16u}) {
      SCOPED_TRACE(seed);
      const StoreBuilder original = generatedStore(GetParam(), 4000, seed);
      const std::map<uint32_t, EntryBytes> truth = entryBytes(original);
      std::mt19937_64 random(seed);
      StoreBuilder damaged = original;
      kind.damage(damaged, chainOf(original), random);

      const std::set<uint32_t> written = chainOf(damaged).entries;
      const Scan result = scan(damaged);
      std::set<uint32_t> found;
      for (const FoundEntry& entry : result.found) {
        found.insert(entry.indexOffset);
        const auto real = truth.find(entry.indexOffset);
        ASSERT_NE(truth.end(), real) << "invented entry at " << entry.indexOffset;
        EXPECT_EQ(u32At(real->second.entry, kTimestampOffset), entry.row.timestamp)
            << "entry at " << entry.indexOffset;
        EXPECT_EQ(0u, written.count(entry.indexOffset));
      }
      for (const auto& [at, bytes] : truth) {
        if (written.count(at) || !survived(damaged, at, bytes)) continue;
        ++recoverable;
        recovered += found.count(at);
      }
    }
    EXPECT_GE(recovered * 100, recoverable * 99) << recovered << " of " << recoverable;
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, ScanTest,
                         ::testing::Values(StoreLayout::Current, StoreLayout::Legacy),
                         [](const auto& info) {
                           return info.param == StoreLayout::Current ? "Current" : "Legacy";
                         });

// Built by hand: what the report says about the chain itself.
TEST(ScanReport, TellsHowTheChainEnds) {
  StoreBuilder store(StoreLayout::Current);
  const uint32_t record = store.addRecord("hello");
  const std::vector<std::vector<EntrySpec>> blocks = {
      {{record, 1000, 1, "Ann"}, {record, 1001, 2, "Bob"}}, {{record, 1002, 3, "Cy"}}};
  const std::vector<uint32_t> at = store.chainBlocks(blocks, {0, 1});

  StoreBuilder loop = store;
  loop.setNextBlock(at[1], at[0]);
  StoreBuilder pastIndex = store;
  pastIndex.setNextBlock(at[1], 1u << 30);
  StoreBuilder pastData = store;
  pastData.setDataOffset(at[0], 1, 1u << 30);
  StoreBuilder cutShort = store;
  cutShort.setRecordLength(record, 1000);
  StoreBuilder zeroed = store;
  zeroed.zeroIndexRange(store.entryOffset(at[0], 1), store.entrySize());

  const struct {
    const char* name;
    const StoreBuilder& store;
    ChainEnd end;
    uint64_t pastData;
    uint64_t cutShort;
    uint64_t zeroed;
  } cases[] = {
      {"clean", store, ChainEnd::Clean, 0, 0, 0},
      {"loop", loop, ChainEnd::Loop, 0, 0, 0},
      {"past the index", pastIndex, ChainEnd::PastIndex, 0, 0, 0},
      {"record past the data", pastData, ChainEnd::Clean, 1, 0, 0},
      {"record cut short", cutShort, ChainEnd::Clean, 0, 3, 0},
      {"zeroed entry", zeroed, ChainEnd::Clean, 0, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Scan result = scan(c.store);
    EXPECT_EQ(2u, result.report.chainBlocks);
    EXPECT_EQ(3u, result.report.chainEntries);
    EXPECT_EQ(c.end, result.report.chainEnd);
    EXPECT_EQ(c.pastData, result.report.recordsPastData);
    EXPECT_EQ(c.cutShort, result.report.recordsCutShort);
    EXPECT_EQ(c.zeroed, result.report.entriesZeroed);
    EXPECT_TRUE(result.found.empty());
  }
}

// A block unlinked from the chain is found with its header; a stretch of
// zeros is reported as holding nothing.
TEST(ScanReport, FindsAnUnlinkedBlockWithItsHeader) {
  StoreBuilder store(StoreLayout::Legacy);
  const uint32_t hello = store.addRecord("hello");
  const uint32_t bye = store.addRecord("bye");
  const std::vector<std::vector<EntrySpec>> blocks = {
      {{hello, 1000, 1, "Ann"}, {bye, 1001, 2, "Bob"}}, {{bye, 1002, 3, "Cy"}}};
  const std::vector<uint32_t> at = store.chainBlocks(blocks, {0, 1});
  store.setNextBlock(at[0], 0);
  store.index().append(100, '\0');

  const Scan result = scan(store);
  ASSERT_EQ(1u, result.found.size());
  EXPECT_EQ(store.entryOffset(at[1], 0), result.found[0].indexOffset);
  EXPECT_EQ(3u, result.found[0].row.entryNumber);
  EXPECT_EQ("bye", std::string(result.found[0].row.recordField.begin(),
                               result.found[0].row.recordField.end()));
  EXPECT_EQ(1u, result.report.foundBlocks);
  ASSERT_EQ(1u, result.report.regions.size());
  EXPECT_TRUE(result.report.regions[0].hasHeader);
  EXPECT_EQ(at[1], result.report.regions[0].offset);
  EXPECT_EQ(100u, result.report.strayBytes);
  EXPECT_EQ(1u, result.report.strayStretches);
}

}  // namespace
