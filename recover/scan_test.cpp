#include "recover/scan.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <numeric>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "recover/linked_blocks.h"
#include "recover/report.h"
#include "recover/scan_test_support.h"
#include "support/generated_store.h"
#include "support/sample_store.h"
#include "support/store_builder.h"
#include "support/store_damage.h"

namespace {

// The offsets of the 12 records of lost block `block` that a data file cut
// short took: past its end, a different one for each entry.
std::vector<uint32_t> recordsCutAway(uint32_t block) {
  std::vector<uint32_t> records(12);
  for (uint32_t e = 0; e < records.size(); ++e) records[e] = 400000 + 1000 * (12 * block + e);
  return records;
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
  // Small blocks with odd entries (a date and a number of 0, a shared
  // record) are still the chain's own.
  const Scan sample = scan(sampleStore(GetParam()));
  EXPECT_TRUE(sample.found.empty());
  EXPECT_EQ(0u, sample.report.strayBytes);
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
// to the data file alone drops no entry, so there nothing may be found; after
// a cut link it tests the records of the entries to find.
TEST_P(ScanTest, FindsTheEntriesEachDamageDrops) {
  for (const DamageKind& kind : damageKinds()) {
    SCOPED_TRACE(kind.name);
    uint64_t recoverable = 0;
    uint64_t recovered = 0;
    for (const uint64_t seed : {11u, 12u, 13u, 14u, 15u, 16u}) {
      SCOPED_TRACE(seed);
      const StoreBuilder original = generatedStore(GetParam(), 4000, seed);
      const std::map<uint32_t, EntryBytes> truth = entryBytes(original);
      std::mt19937_64 random(seed);
      StoreBuilder damaged = original;
      kind.apply(damaged, chainOf(original), random);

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

// A store of blocks of one entry each, one behind the other, whose chain
// lost its first header, its first block or a link. A block of one entry has
// one record to show: read on across such blocks, the step of a block the
// chain places takes their headers for entries, on the record at 0 and on
// records met by chance.
// Blocks of one entry back to back, each count ending where the next
// header begins: they place one another, and the chain's damage loses none
// of them (the store's first, which lies on the record at 0 and bears
// nothing out, may be left). Nor is anything invented.
TEST_P(ScanTest, BlocksOfOneEntryAreFoundAndInventNothing) {
  const struct {
    const char* name;
    std::function<void(StoreBuilder&, const std::vector<uint32_t>&)> damage;
  } cases[] = {
      {"the first block's header zeroed",
       [](StoreBuilder& store, const std::vector<uint32_t>& blocks) {
         store.zeroIndexRange(blocks[0], kBlockHeaderSize);
       }},
      {"firstBlock set to 0",
       [](StoreBuilder& store, const std::vector<uint32_t>&) { store.setFirstBlock(0); }},
      {"a link set to 0",
       [](StoreBuilder& store, const std::vector<uint32_t>& blocks) {
         store.setNextBlock(blocks[5], 0);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StoreBuilder store(GetParam());
    // The first entry's record is the data file's first, as a writer that
    // starts with an empty data file leaves it.
    std::vector<uint32_t> records = {store.addRecord("first")};
    const std::vector<uint32_t> more = addRecords(store, 47);
    records.insert(records.end(), more.begin(), more.end());
    std::vector<std::vector<EntrySpec>> blocks;
    std::vector<size_t> order;
    for (const EntrySpec& entry : entriesFor(records, 1)) {
      order.push_back(blocks.size());
      blocks.push_back({entry});
    }
    const std::vector<uint32_t> offsets = store.chainBlocks(blocks, order);
    appendZeros(store);
    std::set<uint32_t> entries;
    for (const uint32_t block : offsets) entries.insert(store.entryOffset(block, 0));
    c.damage(store, offsets);

    const std::set<uint32_t> written = chainOf(store).entries;
    const std::set<uint32_t> found = scan(store).foundAt();
    for (const uint32_t at : found) {
      EXPECT_EQ(1u, entries.count(at)) << "invented entry at " << at;
      EXPECT_EQ(0u, written.count(at)) << "entry at " << at;
    }
    for (const uint32_t at : entries) {
      if (written.count(at) == 0 && at != store.entryOffset(offsets[0], 0)) {
        EXPECT_EQ(1u, found.count(at)) << "missed entry at " << at;
      }
    }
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

// An index that ends before the chain does: inside its own header, before
// the first block (a link to the very end of the index leads to no block:
// the walk reads nothing there), or inside a block's header.
TEST(ScanReport, TellsWhereTheIndexEnds) {
  StoreBuilder store(StoreLayout::Current);
  appendRoom(store, 2);
  const uint32_t first = store.appendBlock(0, entriesFor(addRecords(store, 3), 1));
  const uint32_t second = store.appendBlock(0, entriesFor(addRecords(store, 2), 4));
  store.linkBlocks({first, second});
  const struct {
    const char* name;
    uint32_t size;
    ChainEnd end;
    uint64_t blocks;
    uint64_t entries;
  } cases[] = {
      {"whole", static_cast<uint32_t>(store.index().size()), ChainEnd::Clean, 2, 5},
      {"one byte", 1, ChainEnd::InIndexHeader, 0, 0},
      {"inside its header", kIndexHeaderSize - 1, ChainEnd::InIndexHeader, 0, 0},
      {"before its first block", first - store.entrySize(), ChainEnd::BeforeFirstBlock, 0, 0},
      {"where its first block starts", first, ChainEnd::BeforeFirstBlock, 0, 0},
      {"inside its first block's link", first + 1, ChainEnd::HeaderCut, 1, 0},
      {"inside its first block's header, behind the link", first + 4, ChainEnd::PastIndex, 1, 0},
      {"inside its second block's header, behind the count", second + 12, ChainEnd::HeaderCut, 2,
       5},
      {"where its second block starts", second, ChainEnd::PastIndex, 1, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StoreBuilder cut = store;
    cut.truncateIndex(c.size);
    const Scan result = scan(cut);
    EXPECT_EQ(c.end, result.report.chainEnd);
    EXPECT_EQ(c.blocks, result.report.chainBlocks);
    EXPECT_EQ(c.entries, result.report.chainEntries);
  }
  const Scan empty = scan(StoreBuilder(StoreLayout::Legacy));
  EXPECT_EQ(ChainEnd::NoBlock, empty.report.chainEnd);
  EXPECT_EQ(0u, empty.report.chainBlocks);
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
  EXPECT_EQ(1u, result.report.foundBlocks());
  ASSERT_EQ(1u, result.report.places.size());
  EXPECT_TRUE(result.report.places[0].hasHeader());
  EXPECT_EQ(at[1], result.report.places[0].offset);
  EXPECT_EQ(100u, result.report.strayBytes);
  EXPECT_EQ(1u, result.report.strayStretches);
}

// Where each block found outside the chain links: back into the chain, as
// a block unlinked on purpose does; to another lost block; nowhere; or, its
// header gone, nothing to tell.
TEST(ScanReport, SaysWhereEachFoundBlockLinks) {
  StoreBuilder store(StoreLayout::Current);
  std::vector<std::vector<EntrySpec>> blocks;
  for (uint32_t b = 0; b < 6; ++b) {
    blocks.push_back({});
    for (uint32_t e = 0; e < 3; ++e) {
      const uint32_t n = 1 + 3 * b + e;
      blocks.back().push_back(
          {store.addRecord("message " + std::to_string(n)), 1000000 + 60 * n, n, "Ann"});
    }
  }
  const std::vector<uint32_t> at = store.chainBlocks(blocks, {0, 1, 2, 3, 4, 5});
  store.setNextBlock(at[0], at[2]);  // block 1 unlinked, its link left as it was
  store.setNextBlock(at[2], 0);      // the chain cut after block 2
  store.zeroIndexRange(at[4], kBlockHeaderSize);
  // Into the middle of a chain block's entries: that is no block's start.
  store.setNextBlock(at[3], at[2] + 100);

  const Scan result = scan(store);
  EXPECT_EQ(2u, result.report.chainBlocks);
  EXPECT_EQ(12u, result.found.size());
  const struct {
    uint32_t offset;
    FoundLink link;
  } expected[] = {
      {at[1], FoundLink::IntoChain},
      {at[3], FoundLink::OutsideChain},
      {store.entryOffset(at[4], 0), FoundLink::NoHeader},
      {at[5], FoundLink::None},
  };
  ASSERT_EQ(std::size(expected), result.report.places.size());
  for (size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(expected[i].offset, result.report.places[i].offset);
    EXPECT_EQ(expected[i].link, result.report.places[i].link);
    EXPECT_EQ(3u, result.report.places[i].entries);
  }
  EXPECT_EQ(3u, result.report.foundBlocks());
  for (const FoundLink link :
       {FoundLink::IntoChain, FoundLink::OutsideChain, FoundLink::None, FoundLink::NoHeader}) {
    EXPECT_EQ(1u, result.report.tally(link).places);
    EXPECT_EQ(3u, result.report.tally(link).entries);
  }
  EXPECT_EQ(kBlockHeaderSize, result.report.strayBytes);
}

// Signs in the chain itself that the export passes over: a link that ends
// the chain at a header of zero bytes, and one that leads into the middle of
// a block, where every entry is read a byte late: out of step.
TEST(ScanReport, TellsAChainBlockReadOutOfStep) {
  StoreBuilder store(StoreLayout::Legacy);
  const uint32_t first = store.addRecord("first");
  std::vector<EntrySpec> kept;
  std::vector<EntrySpec> lost;
  for (uint32_t n = 1; n <= 6; ++n) kept.push_back({store.addRecord("kept"), 1000 + n, n, "Ann"});
  // Timestamps whose low byte is 0: read a byte late, each entry points at
  // the first record and starts with a byte that is not 0.
  for (uint32_t n = 1; n <= 4; ++n) {
    lost.push_back({store.addRecord("lost"), 1000000000 + 256 * n, 10 + n, "Bob"});
  }
  const std::vector<uint32_t> at = store.chainBlocks({kept, lost}, {0, 1});
  ASSERT_EQ(0u, first);

  StoreBuilder zeroEnd = store;
  zeroEnd.zeroIndexRange(at[1], kBlockHeaderSize);
  const Scan zeroed = scan(zeroEnd);
  EXPECT_EQ(ChainEnd::ZeroHeader, zeroed.report.chainEnd);
  EXPECT_EQ(6u, zeroed.report.chainEntries);
  EXPECT_EQ(4u, zeroed.found.size());
  EXPECT_EQ(0u, zeroed.report.chainBlocksOutOfStep);

  StoreBuilder late = store;
  late.placeBlock(at[1] + 1, 0, {});
  late.setEntryCount(at[1] + 1, 4);
  late.setNextBlock(at[0], at[1] + 1);
  const Scan astray = scan(late);
  EXPECT_EQ(1u, astray.report.chainBlocksOutOfStep);
  EXPECT_EQ(10u, astray.report.chainEntries);
  EXPECT_EQ(4u, astray.found.size());
  for (const FoundEntry& entry : astray.found) {
    EXPECT_EQ(store.entryOffset(at[1], entry.row.ordinal - 1), entry.indexOffset);
  }
  EXPECT_EQ(0u, scan(store).report.chainBlocksOutOfStep);
}

// A damaged count that runs a block past its entries into the next block:
// its first entries are read in step, those behind out of step. A window
// every 64 entries catches it, and the next block is found: the chain
// block's own reading, which its header counts, is the export's.
// A chain block of `kept` entries whose damaged count runs `over` entries
// into a lost block of `lost` entries behind it; returns the two blocks.
std::vector<uint32_t> countRunOverTheNextBlock(StoreBuilder& store, size_t kept, size_t lost,
                                               int16_t over) {
  store.addRecord("first");
  const std::vector<uint32_t> at = store.chainBlocks(
      {entriesFor(addRecords(store, kept)), entriesFor(addRecords(store, lost), 60001)}, {0, 1});
  store.setNextBlock(at[0], 0);
  store.setEntryCount(at[0], static_cast<int16_t>(static_cast<int16_t>(kept) + over));
  return at;
}

TEST(ScanOutOfStep, ACountOverTheNextBlockIsCaught) {
  StoreBuilder store(StoreLayout::Current);
  const std::vector<uint32_t> at = countRunOverTheNextBlock(store, 64, 20, 20);
  const Scan result = scan(store);
  EXPECT_EQ(1u, result.report.chainBlocksOutOfStep);
  // The export writes the first 64 in step, and the rest out of step: the
  // scan writes none of them again, and finds the block they ran over.
  EXPECT_EQ(entriesOf(store, at[1], 0, 19), result.foundAt());
}

// A damaged firstBlock that leads into the padding of a lost block's entry,
// where a byte reads as a count over the entries behind it and on over the
// next block, out of step there. The export writes those entries, read in
// step, from that chain block; the lost block's own header places the
// block all the same, and the scan writes only the entries before them.
TEST(ScanOutOfStep, EntriesTheExportReadsInStepAreNotWrittenAgain) {
  StoreBuilder store(StoreLayout::Current);
  store.addRecord("first");
  const uint32_t lost = store.appendBlock(0, entriesFor(addRecords(store, 20)));
  const uint32_t behind = store.appendBlock(0, entriesFor(addRecords(store, 70), 60001));
  const uint32_t misread = store.entryOffset(lost, 4) - kBlockHeaderSize;
  store.placeBlock(misread, 0, {});
  store.setEntryCount(misread, 80);
  store.setFirstBlock(misread);
  const Scan result = scan(store);
  EXPECT_EQ(1u, result.report.chainBlocksOutOfStep);
  std::set<uint32_t> expected = entriesOf(store, lost, 0, 3);
  expected.merge(entriesOf(store, behind, 0, 69));
  EXPECT_EQ(expected, result.foundAt());
}

// A chain whose every other link leads into a lost block a byte past its
// header, as in ScanReport.TellsAChainBlockReadOutOfStep, and whose blocks
// between are read in step: 65 chain blocks read out of step. The first 64
// are left to the scan, which finds the lost blocks under them; the rest
// are covered as the chain's other blocks are, which keeps telling what
// the export writes from them short.
TEST(ScanOutOfStep, SixtyFourBlocksReadOutOfStepAreLeftToTheScan) {
  constexpr uint32_t kBlocks = 65;
  StoreBuilder store(StoreLayout::Legacy);
  store.addRecord("first");
  // Records below 256: read a byte late, each lost entry points at the first.
  const std::vector<uint32_t> records = addRecords(store, 4);
  std::vector<uint32_t> chain;
  std::vector<uint32_t> lost;
  for (uint32_t b = 0; b < kBlocks; ++b) {
    chain.push_back(store.appendBlock(0, entriesFor(addRecords(store, 2), 50001 + 2 * b)));
    std::vector<EntrySpec> entries;
    for (uint32_t e = 0; e < records.size(); ++e) {
      const uint32_t n = 4 * b + e + 1;
      entries.push_back({records[e], 1000000000 + 256 * n, 10 + n, "Bob"});
    }
    lost.push_back(store.appendBlock(0, entries));
    // Room behind: no reading of the lost block runs on into the next.
    appendRoom(store, 1);
  }
  store.linkBlocks(chain);
  for (uint32_t b = 0; b < kBlocks; ++b) {
    store.placeBlock(lost[b] + 1, b + 1 < kBlocks ? chain[b + 1] : 0, {});
    store.setEntryCount(lost[b] + 1, 4);
    store.setNextBlock(chain[b], lost[b] + 1);
  }
  const Scan result = scan(store);
  EXPECT_EQ(kBlocks, result.report.chainBlocksOutOfStep);
  std::set<uint32_t> expected;
  for (uint32_t b = 0; b + 1 < kBlocks; ++b) expected.merge(entriesOf(store, lost[b], 0, 3));
  EXPECT_EQ(expected, result.foundAt());
}

// A chain of blocks of one entry each, whose records went with the end of
// the data file, then a link a byte into a lost block, as in
// ScanReport.TellsAChainBlockReadOutOfStep. Each short block's reading is
// weighed against the others in a window the chain's entries earn (one for
// each 32, and 64 to start with), and a block of one earns a 32nd of the
// window it costs: behind 60 of them windows are left, and the lost block
// is found; behind 70 none is, and the block read out of step stands as
// the export reads it.
TEST(ScanOutOfStep, OtherReadingsAreWeighedInTheWindowsTheChainEarns) {
  for (const auto& [shortBlocks, caught] : {std::pair{60u, true}, std::pair{70u, false}}) {
    SCOPED_TRACE(shortBlocks);
    StoreBuilder store(StoreLayout::Legacy);
    store.addRecord("first");
    std::vector<std::vector<EntrySpec>> blocks;
    for (uint32_t b = 0; b < shortBlocks; ++b) blocks.push_back(cutEntries({"Ann"}));
    // Timestamps whose low byte is 0: read a byte late, each entry points
    // at the first record and starts with a byte that is not 0.
    std::vector<EntrySpec> lost;
    for (uint32_t n = 1; n <= 4; ++n) {
      lost.push_back({store.addRecord("lost"), 1000000000 + 256 * n, 10 + n, "Bob"});
    }
    blocks.push_back(lost);
    std::vector<size_t> order(blocks.size());
    std::iota(order.begin(), order.end(), size_t{0});
    const std::vector<uint32_t> at = store.chainBlocks(blocks, order);
    const uint32_t lostAt = at.back();
    store.placeBlock(lostAt + 1, 0, {});
    store.setEntryCount(lostAt + 1, 4);
    store.setNextBlock(at[shortBlocks - 1], lostAt + 1);
    const Scan result = scan(store);
    EXPECT_EQ(caught ? 1u : 0u, result.report.chainBlocksOutOfStep);
    EXPECT_EQ(caught ? entriesOf(store, lostAt, 0, 3) : std::set<uint32_t>{}, result.foundAt());
  }
}

// The same over a block whose entries have short texts: read in the chain
// block's step, their padding makes one row on the record at 0 again and
// again. Behind the count, that row copies nothing: the entries behind it
// are found in their own step.
TEST(ScanOutOfStep, PaddingReadOutOfStepIsNoCopy) {
  StoreBuilder store(StoreLayout::Current);
  const std::vector<uint32_t> at = countRunOverTheNextBlock(store, 10, 30, 10);
  const Scan result = scan(store);
  EXPECT_EQ(entriesOf(store, at[1], 10, 29), result.foundAt());
  EXPECT_EQ(0u, result.report.copies);
}

// A damaged link into the middle of a block whose entries share one record,
// or into stray bytes just in front of it: read out of step, no entry's
// record fits, where the block's own reading finds that record for every
// entry (but for the first of its window, in front of the block). The
// chain's block is out of step, and the scan finds the entries.
TEST(ScanOutOfStep, AReadingOnOneSharedRecordIsCaught) {
  for (const bool inFront : {false, true}) {
    SCOPED_TRACE(inFront ? "in front of the block" : "inside the block");
    StoreBuilder store(StoreLayout::Current);
    store.addRecord("first");
    const uint32_t shared = store.addRecord("shared");
    const uint32_t kept = store.appendBlock(0, entriesFor(addRecords(store, 6)));
    appendStrayBytes(store, 120);
    const uint32_t lost =
        store.appendBlock(0, entriesFor(std::vector<uint32_t>(20, shared), 60001));
    store.linkBlocks({kept, lost});
    // In front: the reading in the block's step begins one entry before
    // the block's first, within the first entry read out of step.
    const uint32_t astray =
        inFront ? store.entryOffset(lost, 0) - 100 : store.entryOffset(lost, 2) + 5;
    store.setNextBlock(kept, astray);
    store.setNextBlock(astray, 0);
    store.setEntryCount(astray, 10);
    const Scan result = scan(store);
    EXPECT_EQ(1u, result.report.chainBlocksOutOfStep);
    EXPECT_EQ(entriesOf(store, lost, 0, 19), result.foundAt());
  }
}

// A chain block whose entries' texts are one character each, with the
// tail of an older text behind it: read twelve bytes late, each entry's
// character is a dataOffset, where a record lies. Its own records all lie
// at 0, or past the end of a cut data file. Its count ends it where the
// index ends or unused slots begin, as a block's own count does: it is read
// in step, and nothing is found.
TEST(ScanOutOfStep, ACharacterReadAsAnOffsetIsNoSign) {
  for (const bool room : {false, true}) {
    for (const bool cut : {false, true}) {
      SCOPED_TRACE(std::string(room ? "unused slots behind, " : "the index ends, ") +
                   (cut ? "records cut away" : "records at 0"));
      StoreBuilder store(StoreLayout::Current);
      store.addRecord("first");
      store.padDataTo('a');
      store.addRecord("a record where a character leads");
      std::vector<EntrySpec> entries;
      for (uint32_t e = 0; e < 16; ++e) {
        entries.push_back({cut ? kPastData + e : 0, 1000000 + 60 * e, 50001 + e, "a"});
      }
      const uint32_t block = store.chainBlocks({entries}, {0})[0];
      for (size_t e = 0; e < entries.size(); ++e) {
        store.setEntryTextTail(block, e, static_cast<uint8_t>('b' + e));
      }
      if (room) appendRoom(store, 2);
      const Scan result = scan(store);
      EXPECT_EQ(0u, result.report.chainBlocksOutOfStep);
      EXPECT_EQ(std::set<uint32_t>{}, result.foundAt());
    }
  }
}

// A chain block whose records went with the end of a cut data file, its
// count ending at stray bytes: its last window holds three entries, whose
// one-character texts, read twelve bytes late, lead to three records. Three
// entries are too few to outweigh the export's reading: a large data file
// takes many offsets other bytes read as. It is read in step.
TEST(ScanOutOfStep, AShortLastWindowIsNoSign) {
  StoreBuilder store = storeWithDecoys();
  std::vector<EntrySpec> entries;
  for (uint32_t e = 0; e < 67; ++e) {
    entries.push_back({kPastData + e, 1000000 + 60 * e, 50001 + e,
                       e < 64 ? kTextReadPastData : textReadAs(kDecoys[e - 64])});
  }
  store.chainBlocks({entries}, {0});
  appendStrayBytes(store, 100);
  const Scan result = scan(store);
  EXPECT_EQ(0u, result.report.chainBlocksOutOfStep);
  EXPECT_EQ(std::set<uint32_t>{}, result.foundAt());
}

// firstBlock damaged to lead into an entry's text padding: 17 zero bytes
// read as a block header of no entries, as zeroed damage leaves one. The
// bytes behind it, read in its step, lead to the record at 0 alone, where
// the entries' own reading finds their records: the entries are found, and
// no row is read in the padding's step.
TEST(ScanOutOfStep, AChainLedIntoPaddingPlacesNoBlock) {
  StoreBuilder store(StoreLayout::Current);
  store.addRecord("first");
  std::vector<uint32_t> records;
  for (uint32_t r = 0; r < 5; ++r) records.insert(records.end(), 10, store.addRecord("shared"));
  std::vector<EntrySpec> entries = entriesFor(records);
  for (EntrySpec& entry : entries) entry.text = "m";
  const uint32_t block = store.chainBlocks({entries}, {0})[0];
  store.setFirstBlock(store.entryOffset(block, 17) + 31);
  std::set<uint32_t> expected = entriesOf(store, block, 0, 16);
  expected.merge(entriesOf(store, block, 18, 49));
  EXPECT_EQ(expected, scan(store).foundAt());
}

// A damaged link into the padding of a lost block's entry, whose entries
// all share one record, or whose records went with the end of the data
// file. No record bears out a reading in the padding's step; the entries
// behind it, read a few bytes early, take zeros for their dataOffsets and
// the next entry's first bytes for their timestamps. The zero bytes lie
// inside the entries the lost block's header counts, and where the block's
// own reading finds records, it is the store's: no row is read in the
// padding's step.
TEST(ScanOutOfStep, ALinkIntoThePaddingOfEntriesOnOneRecordReadsNoRows) {
  const struct {
    const char* name;
    bool firstRecord;  // all on the record at 0, else on one record of their own
    bool dataCut;      // the data file cut before their record
  } cases[] = {
      {"on the first record", true, false},
      {"on one shared record", false, false},
      {"their record cut away", false, true},
  };
  for (const auto& c : cases) {
    for (const uint32_t into : {24u, 28u, 30u, 31u, 32u, 33u}) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(into));
      StoreBuilder store(StoreLayout::Current);
      store.addRecord("first");
      const uint32_t chained = store.chainBlocks({entriesFor(addRecords(store, 3))}, {0})[0];
      const uint32_t shared = c.firstRecord ? 0 : store.addRecord("shared");
      const uint32_t lost =
          store.appendBlock(0, entriesFor(std::vector<uint32_t>(20, shared), 70001));
      store.setNextBlock(chained, store.entryOffset(lost, 5) + into);
      if (c.dataCut) store.truncateData(shared);
      const std::set<uint32_t> inStep = entriesOf(store, lost, 0, 19);
      for (const uint32_t at : scan(store).foundAt()) EXPECT_TRUE(inStep.count(at)) << at;
    }
  }
}

// Free space in the data file, zero bytes up to 6 MB: a reading that takes
// its dataOffsets from the entries' texts lands there, on "records" of zero
// bytes only at every offset. They bear nothing out: an undamaged store
// whose entries share the first record is read in step, and nothing is
// found.
TEST(ScanOutOfStep, ZeroFilledFreeSpaceInTheDataFileHoldsNoRecords) {
  StoreBuilder store(StoreLayout::Current);
  const uint32_t shared = store.addRecord("weekly report", 1);
  std::vector<EntrySpec> entries;
  for (const char* name : {"ALICE", "BOB", "CAROL", "DAVE", "ERIN", "FRANK", "GRACE", "HEIDI"}) {
    const auto n = static_cast<uint32_t>(entries.size());
    entries.push_back({shared, 1300000000 + 60 * n, 100 + n, name});
  }
  store.chainBlocks({entries}, {0});
  store.data().resize(6000000, '\0');
  const Scan result = scan(store);
  EXPECT_EQ(0u, result.report.chainBlocksOutOfStep);
  EXPECT_TRUE(result.found.empty());
}

// A chain block whose records went with the end of the data file, whose
// texts another reading takes for the offsets of a few records: too few, or
// too few of its entries, to be the store's reading. The block is read in
// step, and nothing is found in it.
TEST(ScanOutOfStep, ChanceRecordsAreNoSign) {
  const std::string p = kTextReadPastData;
  const struct {
    const char* name;
    std::vector<std::string> texts;
  } cases[] = {
      {"two records", {textReadAs(kDecoys[0]), textReadAs(kDecoys[1])}},
      {"three records in eight entries",
       {textReadAs(kDecoys[0]), p, p, textReadAs(kDecoys[1]), p, p, textReadAs(kDecoys[2]), p}},
      {"four records in eight entries",
       {textReadAs(kDecoys[0]), p, textReadAs(kDecoys[1]), p, textReadAs(kDecoys[2]), p,
        textReadAs(kDecoys[3]), p}},
      // Texts of two names by turns: the same two records again and again.
      {"two records by turns",
       {textReadAs(kDecoys[0]), textReadAs(kDecoys[1]), textReadAs(kDecoys[0]),
        textReadAs(kDecoys[1]), textReadAs(kDecoys[0]), textReadAs(kDecoys[1]),
        textReadAs(kDecoys[0]), textReadAs(kDecoys[1])}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StoreBuilder store = storeWithDecoys();
    store.chainBlocks({cutEntries(c.texts)}, {0});
    appendZeros(store);
    const Scan result = scan(store);
    EXPECT_EQ(0u, result.report.chainBlocksOutOfStep);
    EXPECT_EQ(c.texts.size(), result.report.recordsPastData);
    EXPECT_TRUE(result.found.empty());
  }
}

// A damaged firstBlock that leads into stray bytes in front of a store of
// short blocks, where they read as a header whose count runs past the end
// of the index. Every few entries a header moves the store's entries to
// another reading, so no other reading lines up a whole window; together
// they find a record for nearly every entry, where the export's finds
// almost none. The chain block is out of step, and the scan finds every
// block under it.
TEST(ScanOutOfStep, ACountOverShortBlocksIsCaught) {
  for (const StoreLayout layout : {StoreLayout::Current, StoreLayout::Legacy}) {
    SCOPED_TRACE(StoreBuilder::baseName(layout));
    StoreBuilder store(layout);
    store.addRecord("first");
    const uint32_t misread = store.appendStrayBytes(kBlockHeaderSize + 5, 'x');
    std::vector<uint32_t> lost;
    std::set<uint32_t> expected;
    for (uint32_t b = 0; b < 100; ++b) {
      lost.push_back(store.appendBlock(0, entriesFor(addRecords(store, 3), 50001 + 3 * b)));
      // Now and then a block falls in the chain block's step: the export
      // writes its entries.
      for (const uint32_t entry : entriesOf(store, lost.back(), 0, 2)) {
        if ((entry - misread - kBlockHeaderSize) % store.entrySize() != 0) expected.insert(entry);
      }
    }
    store.linkBlocks(lost);
    store.placeBlock(misread, 0, {});
    store.setEntryCount(misread, 30000);
    store.setFirstBlock(misread);
    const Scan result = scan(store);
    EXPECT_EQ(1u, result.report.chainBlocksOutOfStep);
    EXPECT_EQ(expected, result.foundAt());
  }
}

// A chain block cut by the end of the index, whose records went with the
// end of the data file, and whose every third text another reading takes
// for the offset of a record: a record on a third of its entries is what
// chance finds in a data file of small records, not the store's reading.
// The block is read in step, and nothing is found in it.
TEST(ScanOutOfStep, ChanceRecordsUnderACountPastTheIndexAreNoSign) {
  StoreBuilder store = storeWithDecoys();
  std::vector<std::string> texts;
  for (size_t e = 0; e < 200; ++e) {
    texts.push_back(e % 3 == 0 ? textReadAs(kDecoys[e / 3 % std::size(kDecoys)])
                               : kTextReadPastData);
  }
  const uint32_t block = store.chainBlocks({cutEntries(texts)}, {0})[0];
  store.truncateIndex(store.entryOffset(block, 180));
  const Scan result = scan(store);
  EXPECT_EQ(0u, result.report.chainBlocksOutOfStep);
  EXPECT_TRUE(result.found.empty());
}

// A store whose firstBlock was lost: every entry of its blocks is found,
// however it fills the bytes the format leaves open, and whatever habits
// its blocks teach.
TEST(ScanChainless, FindsEveryEntry) {
  const struct {
    const char* name;
    std::function<void(StoreBuilder&, const std::vector<uint32_t>&,
                       const std::vector<std::vector<EntrySpec>>&)>
        fill;
  } cases[] = {
      {"reserved bytes set",
       [](StoreBuilder& store, const std::vector<uint32_t>& blocks,
          const std::vector<std::vector<EntrySpec>>& entries) {
         for (size_t b = 0; b < blocks.size(); ++b) {
           store.setHeaderReserved(blocks[b], 0xA5);
           for (size_t entry = 0; entry < entries[b].size(); ++entry) {
             store.setEntryReserved(blocks[b], entry, static_cast<uint8_t>(entry + 1));
             store.setRecordReserved(entries[b][entry].dataOffset, 0xFF);
           }
         }
       }},
      {"empty entry texts",
       [](StoreBuilder& store, const std::vector<uint32_t>& blocks,
          const std::vector<std::vector<EntrySpec>>& entries) {
         for (size_t b = 0; b < blocks.size(); ++b) {
           for (size_t entry = 0; entry < entries[b].size(); ++entry) {
             store.zeroEntryFrom(blocks[b], entry, kEntryFixedSize, entryTextSize(store.layout()));
           }
         }
       }},
  };
  for (const StoreLayout layout : {StoreLayout::Current, StoreLayout::Legacy}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      // The first entry's record lies at 0, as a store's first message's
      // does: its block's header vouches for it.
      StoreBuilder store(layout);
      std::vector<std::vector<EntrySpec>> entries;
      for (uint32_t b = 0; b < 3; ++b)
        entries.push_back(entriesFor(addRecords(store, 200), 200 * b + 1));
      const std::vector<uint32_t> blocks = store.chainBlocks(entries, {0, 1, 2});
      store.setFirstBlock(0);
      c.fill(store, blocks, entries);
      const Scan result = scan(store);
      EXPECT_EQ(0u, result.report.chainBlocks);
      std::set<uint32_t> expected;
      for (const uint32_t block : blocks) expected.merge(entriesOf(store, block, 0, 199));
      EXPECT_EQ(expected, result.foundAt());
      EXPECT_EQ(3u, result.report.foundBlocks());
    }
  }
}

// Lost blocks with room behind their entries, zero bytes and copies of
// entries a deletion left, and stray bytes between them: every entry is
// found, and nothing else.
TEST(ScanRoom, BlocksWithRoomAndStrayBytesBetween) {
  for (const bool chain : {false, true}) {
    SCOPED_TRACE(chain ? "with a chain showing habits" : "without a chain");
    StoreBuilder store(StoreLayout::Current);
    store.addRecord("first");
    if (chain) chainShowingHabits(store);
    const uint32_t size = store.entrySize();
    const uint32_t a = store.appendBlock(0, entriesFor(addRecords(store, 5), 1));
    store.deleteEntry(a, 0);
    store.index().append(2 * size, '\0');
    appendStrayBytes(store, 23);
    const uint32_t b = store.appendBlock(0, entriesFor(addRecords(store, 4), 11));
    store.index().append(3 * size, '\0');
    appendStrayBytes(store, 41);
    const uint32_t c = store.appendBlock(0, entriesFor(addRecords(store, 6), 21));
    store.deleteEntry(c, 1);
    store.deleteEntry(c, 1);

    const Scan result = scan(store);
    std::set<uint32_t> expected = entriesOf(store, a, 0, 3);
    expected.merge(entriesOf(store, b, 0, 3));
    expected.merge(entriesOf(store, c, 0, 3));
    EXPECT_EQ(expected, result.foundAt());
    EXPECT_EQ(3u, result.report.copies);
    EXPECT_EQ(3u, result.report.foundBlocks());
  }
}

}  // namespace

namespace {

// A chain cut after its first block, and behind it two blocks whose intact
// headers count their entries exactly, every entry on one shared record:
// at offset 0 too, where no record bears a reading out. Their headers place
// them; no rule for readings without a header turns them down.
TEST(ScanStructure, HeadersThatCountExactlyPlaceBlocksOnOneRecord) {
  for (const StoreLayout layout : {StoreLayout::Current, StoreLayout::Legacy}) {
    for (const bool atZero : {false, true}) {
      SCOPED_TRACE(std::string(layout == StoreLayout::Current ? "current" : "legacy") +
                   (atZero ? ", the record at 0" : ", a record further on"));
      StoreBuilder store(layout);
      const uint32_t first = store.addRecord("first");
      const uint32_t shared = atZero ? first : store.addRecord("shared by every entry");
      std::vector<std::vector<EntrySpec>> blocks = {entriesFor(addRecords(store, 3), 1)};
      for (uint32_t b = 0; b < 2; ++b) {
        blocks.push_back(entriesFor(std::vector<uint32_t>(40, shared), 100 + 40 * b));
      }
      const std::vector<uint32_t> at = store.chainBlocks(blocks, {0, 1, 2});
      store.setNextBlock(at[0], 0);
      const Scan result = scan(store);
      std::set<uint32_t> expected = entriesOf(store, at[1], 0, 39);
      expected.merge(entriesOf(store, at[2], 0, 39));
      EXPECT_EQ(expected, result.foundAt());
      EXPECT_EQ(2u, result.report.foundBlocks());
      std::ostringstream report;
      printReport(result.report, "found.csv", report);
      EXPECT_NE(std::string::npos,
                report.str().find("Found outside the chain: 80 entries in 2 places"));
      EXPECT_NE(std::string::npos, report.str().find("No signs of damage."));
      EXPECT_EQ(std::string::npos, report.str().find("neither a block nor an entry"));
    }
  }
}

}  // namespace

namespace {

// An undamaged store: behind a chain block's counted entries, three entries
// a writer removed by lowering the count, on records of their own, then the
// next block of the chain. The chain reads that block in step and its
// header is whole: the store no longer holds those entries, and nothing is
// written. Their bytes are the block's room, free space.
TEST(ScanRoom, RemovedEntriesBehindAnIntactCountAreNotWritten) {
  for (const StoreLayout layout : {StoreLayout::Current, StoreLayout::Legacy}) {
    SCOPED_TRACE(layout == StoreLayout::Current ? "current" : "legacy");
    StoreBuilder store(layout);
    store.addRecord("first");
    const uint32_t a = store.appendBlock(0, entriesFor(addRecords(store, 4)));
    appendRemovedEntries(store, 3, 50101);
    const uint32_t b = store.appendBlock(0, entriesFor(addRecords(store, 4), 50201));
    store.linkBlocks({a, b});
    const Scan result = scan(store);
    EXPECT_EQ(std::set<uint32_t>{}, result.foundAt());
    EXPECT_EQ(0u, result.report.foundPlaceCount);
    EXPECT_EQ(3 * store.entrySize(), result.report.strayBytes);
    std::ostringstream report;
    printReport(result.report, "found.csv", report);
    EXPECT_NE(std::string::npos, report.str().find("No signs of damage."));
  }
}

// The same behind a block outside the chain, which its own header places:
// its links hold it and the blocks behind, and its count shows no zeroed
// damage. The chain lost them all (the index header links to none) or from
// that block on (a link zeroed before it): their counted entries are found,
// A firstBlock set into a lost block's entries, where an entry's last 17
// bytes read as a header in the block's own step: the chain reads that
// header's count of the entries behind it, and the rest of the block lies
// in its room. A header read inside entries shows no removal: the rest is
// found.
TEST(ScanRoom, EntriesBehindAHeaderReadInsideEntriesAreFound) {
  StoreBuilder store(StoreLayout::Legacy);
  store.addRecord("first");
  std::vector<EntrySpec> entries = entriesFor(addRecords(store, 12), 40001);
  // Read as a header from byte 12 of its entry on, the field's eighth and
  // ninth bytes are the count: 2.
  entries[5].text = std::string("Ann Lee") + '\x02';
  const uint32_t block = store.appendBlock(0, entries);
  const uint32_t header = store.entryOffset(block, 6) - kBlockHeaderSize;
  store.setFirstBlock(header);
  const Scan result = scan(store);
  const std::set<uint32_t> room = entriesOf(store, block, 8, 11);
  std::set<uint32_t> foundInRoom;
  for (const uint32_t at : result.foundAt()) {
    if (room.count(at)) foundInRoom.insert(at);
    EXPECT_TRUE(at >= store.entryOffset(block, 0) && at <= store.entryOffset(block, 11) &&
                (at - store.entryOffset(block, 0)) % store.entrySize() == 0)
        << "not an entry: " << at;
  }
  EXPECT_EQ(room, foundInRoom);
}

// the removed ones are not.
TEST(ScanRoom, RemovedEntriesBehindALostBlocksIntactCountAreNotWritten) {
  struct Case {
    const char* name;
    void (*lose)(StoreBuilder&, const std::vector<uint32_t>&);
    size_t firstLost;  // the first block the chain no longer reaches
  };
  const Case cases[] = {
      {"the index header links to no block",
       [](StoreBuilder& store, const std::vector<uint32_t>&) { store.setFirstBlock(0); }, 0},
      {"the chain's first link zeroed",
       [](StoreBuilder& store, const std::vector<uint32_t>& blocks) {
         store.setNextBlock(blocks[0], 0);
       },
       1},
  };
  for (const StoreLayout layout : {StoreLayout::Current, StoreLayout::Legacy}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(layout == StoreLayout::Current ? "current: " : "legacy: ") + c.name);
      StoreBuilder store(layout);
      store.addRecord("first");
      std::vector<uint32_t> blocks;
      for (uint32_t b = 0; b < 5; ++b) {
        blocks.push_back(store.appendBlock(0, entriesFor(addRecords(store, 4), 50001 + 100 * b)));
        if (b == 2) appendRemovedEntries(store, 3, 59001);
      }
      store.linkBlocks(blocks);
      c.lose(store, blocks);
      const Scan result = scan(store);
      std::set<uint32_t> lost;
      for (size_t b = c.firstLost; b < blocks.size(); ++b) {
        lost.merge(entriesOf(store, blocks[b], 0, 3));
      }
      EXPECT_EQ(lost, result.foundAt());
      EXPECT_EQ(0u, result.report.tally(FoundLink::BehindBlock).places);
      EXPECT_EQ(3 * store.entrySize(), result.report.strayBytes);
    }
  }
}

// Zero-filled damage behind a lost block's count, over the room, the next
// block's header and its first two entries, where that block's entries lie
// in the step of the room's slots: they are that block's, not entries the
// writer removed (those lie right behind the count).
TEST(ScanRoom, EntriesBehindZerosInALostBlocksRoomStepAreFound) {
  for (const StoreLayout layout : {StoreLayout::Current, StoreLayout::Legacy}) {
    SCOPED_TRACE(layout == StoreLayout::Current ? "current" : "legacy");
    StoreBuilder store(layout);
    store.addRecord("first");
    std::vector<uint32_t> blocks;
    for (uint32_t b = 0; b < 5; ++b) {
      if (b == 3) appendRoomInStepWithTheNextEntries(store);
      blocks.push_back(store.appendBlock(0, entriesFor(addRecords(store, 6), 50001 + 100 * b)));
    }
    store.linkBlocks(blocks);
    store.setFirstBlock(0);
    const uint32_t roomBegins = store.entryOffset(blocks[2], 5) + store.entrySize();
    store.zeroIndexRange(roomBegins, store.entryOffset(blocks[3], 2) - roomBegins);
    std::set<uint32_t> expected;
    for (const size_t b : {size_t{0}, size_t{1}, size_t{2}, size_t{4}})
      expected.merge(entriesOf(store, blocks[b], 0, 5));
    expected.merge(entriesOf(store, blocks[3], 2, 5));
    EXPECT_EQ(expected, scan(store).foundAt());
  }
}

// Zero-filled damage that leaves a chain block's count 0 and its entries
// behind it, in its room: no writer's removal, so they are found. From the
// count over the first two entries, the link whole: zeros run on from the
// count over the slot behind the header. Or from the header's start up to
// the count's high byte, the reserved bytes behind it left: the link is
// zeroed too, and the chain ends there.
TEST(ScanRoom, EntriesBehindACountZeroedWithTheSlotsBehindItAreFound) {
  for (const bool fromHeaderStart : {false, true}) {
    SCOPED_TRACE(fromHeaderStart ? "zeros from the header's start to the count"
                                 : "zeros from the count over two entries");
    StoreBuilder store(StoreLayout::Current);
    store.addRecord("first");
    const std::vector<uint32_t> blocks = store.chainBlocks(
        {entriesFor(addRecords(store, 2)), entriesFor(addRecords(store, 5), 60001),
         entriesFor(addRecords(store, 2), 60011)},
        {0, 1, 2});
    std::set<uint32_t> expected;
    if (fromHeaderStart) {
      store.setHeaderReserved(blocks[1], 0x5A);
      store.zeroIndexRange(blocks[1], kEntryCountOffset + 2);
      expected = entriesOf(store, blocks[1], 0, 4);
      const std::set<uint32_t> lost = entriesOf(store, blocks[2], 0, 1);
      expected.insert(lost.begin(), lost.end());
    } else {
      zeroFromCount(store, blocks[1], 2);
      expected = entriesOf(store, blocks[1], 2, 4);
    }
    const Scan result = scan(store);
    EXPECT_EQ(expected, result.foundAt());
    EXPECT_EQ(1u, result.report.tally(FoundLink::BehindBlock).places);
  }
}

// The same behind two unused slots of zero bytes: the room goes on across
// them. (These entries were once written as found in the room; an
// undamaged store gives nothing.)
TEST(ScanRoom, EntriesBehindZeroSlotsLieInTheRoom) {
  StoreBuilder store(StoreLayout::Current);
  store.addRecord("first");
  const uint32_t a = store.appendBlock(0, entriesFor(addRecords(store, 4)));
  appendRoom(store, 2);
  appendRemovedEntries(store, 3, 50101);
  const uint32_t b = store.appendBlock(0, entriesFor(addRecords(store, 4), 50201));
  store.setNextBlock(a, b);
  store.setFirstBlock(a);
  const Scan result = scan(store);
  EXPECT_EQ(0u, result.report.foundPlaceCount);
  EXPECT_EQ(0u, result.found.size());
  std::ostringstream report;
  printReport(result.report, "found.csv", report);
  EXPECT_NE(std::string::npos, report.str().find("No signs of damage."));
}

}  // namespace

namespace {

// Lost blocks behind a chain long enough to show the store's habits, whose
// entries break one of them: headers that count them exactly, and records
// of their own, place them all the same.
TEST(ScanStructure, BlocksPlacedByTheirHeadersNeedNoHabits) {
  const struct {
    const char* name;
    void (*breakHabit)(StoreBuilder&, uint32_t block, size_t entry);
  } breaks[] = {
      {"reserved byte set", [](StoreBuilder& store, uint32_t block,
                               size_t entry) { store.setEntryReserved(block, entry, 0x5A); }},
      {"text tails of older texts",
       [](StoreBuilder& store, uint32_t block, size_t entry) {
         store.setEntryTextTail(block, entry, 'q');
       }},
  };
  for (const StoreLayout layout : {StoreLayout::Current, StoreLayout::Legacy}) {
    for (const auto& b : breaks) {
      SCOPED_TRACE(std::string(layout == StoreLayout::Current ? "current, " : "legacy, ") + b.name);
      StoreBuilder store(layout);
      store.addRecord("first");
      chainShowingHabits(store);
      std::set<uint32_t> expected;
      for (uint32_t n = 0; n < 2; ++n) {
        const uint32_t block =
            store.appendBlock(0, entriesFor(addRecords(store, 5), 60001 + 5 * n));
        for (size_t entry = 0; entry < 5; ++entry) b.breakHabit(store, block, entry);
        expected.merge(entriesOf(store, block, 0, 4));
      }
      EXPECT_EQ(expected, scan(store).foundAt());
    }
  }
}

// Three lost blocks back to back at the end of the index, linked one to the
// next, behind a chain cut from them, with the data file cut short: each
// keeps two of its records. A reading in the second block's step that
// starts in the first block's bytes is refused up to the second block's
// first record; the blocks' headers, whose counts end where the next block
// begins and the last where the index ends, place them all the same.
TEST(ScanStructure, BlocksBackToBackAtTheEndPlaceTheirFewRecords) {
  for (const StoreLayout layout : {StoreLayout::Current, StoreLayout::Legacy}) {
    SCOPED_TRACE(layout == StoreLayout::Current ? "current" : "legacy");
    StoreBuilder store(layout);
    store.addRecord("first");
    const uint32_t chain = store.appendBlock(0, entriesFor(addRecords(store, 3)));
    store.linkBlocks({chain});
    std::vector<uint32_t> lost;
    std::set<uint32_t> expected;
    for (uint32_t b = 0; b < 3; ++b) {
      std::vector<uint32_t> records = recordsCutAway(b);
      for (const uint32_t e : {4u + b, 9u}) records[e] = store.addRecord("survivor");
      lost.push_back(store.appendBlock(0, entriesFor(records, 70001 + 12 * b)));
      expected.merge(entriesOf(store, lost.back(), 4 + b, 4 + b));
      expected.merge(entriesOf(store, lost.back(), 9, 9));
    }
    store.setNextBlock(lost[0], lost[1]);
    store.setNextBlock(lost[1], lost[2]);
    EXPECT_EQ(expected, scan(store).foundAt());
  }
}

// A header read from the long text of a found block's last entry, its
// entries read from the zero bytes behind that block and from the next
// block: it counts past the end of the index, as a block the index end cut
// short does. Inside entries taken, it leads nothing, and the next block's
// header is no entry.
TEST(ScanStructure, AHeaderReadInsideAnEntryTakenLeadsNothing) {
  for (const StoreLayout layout : {StoreLayout::Current, StoreLayout::Legacy}) {
    SCOPED_TRACE(layout == StoreLayout::Current ? "current" : "legacy");
    StoreBuilder store(layout);
    store.addRecord("first");
    store.chainBlocks({entriesFor(addRecords(store, 2))}, {0});
    std::vector<EntrySpec> longTexts = entriesFor(addRecords(store, 5), 60001);
    for (EntrySpec& entry : longTexts) {
      entry.text = layout == StoreLayout::Current ? "a longer subject " : "a subject ";
      entry.text += std::to_string(entry.entryNumber % 100);
    }
    const uint32_t unlinked = store.appendBlock(0, longTexts);
    store.index().append(layout == StoreLayout::Current ? 40 : 14, '\0');
    const uint32_t last = store.appendBlock(0, entriesFor(addRecords(store, 5), 60011));
    std::set<uint32_t> expected = entriesOf(store, unlinked, 0, 4);
    expected.merge(entriesOf(store, last, 0, 4));
    EXPECT_EQ(expected, scan(store).foundAt());
  }
}

}  // namespace

namespace {

// The chain's last block, its header zeroed, and the block right behind
// its entries, lost with it; zero-filled damage from inside the first
// block's last entry over the second's header and first entries. Read on
// in the first block's step behind those zeros, the second's entries are
// read a header's size early: their text padding as dataOffsets of 0, and
// the last character of a longer text as the offset of a record that lies
// there by chance: of one text far on, or of texts that meet two records
// twice each among the first eight (half of them borne out, as texts of
// repeated times and numbers read out of step are) and once far on. The second block's
// own reading bears every entry out: they are found, and no row is read
// in the first block's step there.
TEST(ScanRoom, AZeroedBlocksStepYieldsToTheBlockBehindItsEntries) {
  const struct {
    const char* name;
    std::vector<std::pair<size_t, char>> texts;  // entry of the block behind, character
  } cases[] = {
      {"one record far on", {{13, '6'}}},
      {"two records met twice, and far on", {{3, '6'}, {4, '6'}, {5, '7'}, {6, '7'}, {13, '7'}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StoreBuilder store(StoreLayout::Current);
    store.addRecord("first");
    const uint32_t chained = store.chainBlocks({entriesFor(addRecords(store, 6))}, {0})[0];
    std::vector<EntrySpec> entries = entriesFor(addRecords(store, 16), 60001);
    std::set<uint32_t> chance;
    for (const auto& [entry, character] : c.texts) {
      chance.insert(uint32_t{static_cast<unsigned char>(character)} << 8);
      entries[entry].text = textReadAHeaderEarlyAs(*chance.rbegin());
    }
    const uint32_t behind = store.appendBlock(0, entries);
    for (const uint32_t offset : chance) {
      store.padDataTo(offset);
      store.addRecord("met by chance");
    }
    appendZeros(store);
    store.zeroIndexRange(chained, kBlockHeaderSize);
    zeroIntoTheBlockBehind(store, chained, 5, behind, 3);
    std::set<uint32_t> expected = entriesOf(store, chained, 0, 4);
    expected.merge(entriesOf(store, behind, 4, 15));
    EXPECT_EQ(expected, scan(store).foundAt());
  }
}

// A block whose entries were all removed keeps them in its room, as any
// block keeps the ones removed behind its count. At the chain's end its
// header is zero bytes only, as zeroed damage leaves one (the report says
// that the chain ends so): the chain places the entries, which are found
// in that room, no header lost. Inside the chain, its link whole, a count
// of 0 over entries left whole is what removing them leaves, and nothing
// is written. (Both were once found; no zeros run on from that count, as
// zero-filled damage leaves them, and an invented row is worse than a
// missed one.)
TEST(ScanRoom, AnEmptyBlocksRoomIsNoLostHeader) {
  for (const bool last : {true, false}) {
    SCOPED_TRACE(last ? "ending the chain" : "inside the chain");
    StoreBuilder store(StoreLayout::Current);
    store.addRecord("first");
    const std::vector<uint32_t> blocks = store.chainBlocks(
        {entriesFor(addRecords(store, 2)), entriesFor(addRecords(store, 3), 60001),
         entriesFor(addRecords(store, 2), 60011)},
        last ? std::vector<size_t>{0, 2, 1} : std::vector<size_t>{0, 1, 2});
    store.setEntryCount(blocks[1], 0);
    const Scan result = scan(store);
    EXPECT_EQ(last ? entriesOf(store, blocks[1], 0, 2) : std::set<uint32_t>{}, result.foundAt());
    EXPECT_EQ(last ? 1u : 0u, result.report.tally(FoundLink::BehindBlock).places);
    EXPECT_EQ(0u, result.report.lostHeaders());
  }
}

// A damaged firstBlock leads into the middle of a lost block's entries, and
// the export reads an empty block there. The lost block goes on behind that
// header up to its count; its room holds copies of its first entries, in
// front of the chain's header: counted, not written.
TEST(ScanRoom, ABlockCutByAChainBlockGoesOnBehindIt) {
  StoreBuilder store(StoreLayout::Current);
  store.addRecord("first");
  const uint32_t block = store.appendBlock(0, entriesFor(addRecords(store, 6)));
  appendCopiesOf(store, block, 0, 1);
  const uint32_t next = store.appendBlock(0, entriesFor(addRecords(store, 3), 50011));
  store.setNextBlock(block, next);
  appendZeros(store);
  const uint32_t astray = store.entryOffset(block, 3) + 5;
  store.placeBlock(astray, 0, {});
  store.setFirstBlock(astray);
  const Scan result = scan(store);
  std::set<uint32_t> expected = entriesOf(store, block, 0, 2);
  expected.merge(entriesOf(store, block, 4, 5));
  expected.merge(entriesOf(store, next, 0, 2));
  EXPECT_EQ(expected, result.foundAt());
  EXPECT_EQ(2u, result.report.copies);
}

}  // namespace

namespace {

// The chain's one block lost its link, and the data file was cut short: of
// the blocks behind the cut, linked one to the next, each keeps at most one
// entry whose record survives among entries whose records are gone. Stray
// bytes between the blocks leave no count ending where another block
// begins; the links alone place the blocks. Four linked blocks place their
// survivors; three do where three different records survive, not where two
// do or where the three share one. With the blocks unlinked, the same
// entries are nothing to go on.
TEST(ScanLinked, BlocksThatLinkToOneAnotherPlaceTheirFewRecords) {
  const struct {
    const char* name;
    uint32_t blocks;
    uint32_t survivors;  // the first blocks keep one each
    bool oneRecord;      // the survivors share one record
    bool linked;
    bool found;
  } cases[] = {{"four linked", 4, 4, false, true, true},
               {"three linked", 3, 3, false, true, true},
               {"three linked, two records", 3, 2, false, true, false},
               {"three linked, one record shared", 3, 3, true, true, false},
               {"four unlinked", 4, 4, false, false, false}};
  for (const StoreLayout layout : {StoreLayout::Current, StoreLayout::Legacy}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(layout == StoreLayout::Current ? "current, " : "legacy, ") + c.name);
      StoreBuilder store(layout);
      store.addRecord("first");
      const uint32_t chain = store.appendBlock(0, entriesFor(addRecords(store, 3)));
      store.linkBlocks({chain});
      const uint32_t shared = store.addRecord("shared");
      std::vector<uint32_t> lost;
      std::set<uint32_t> survivors;
      for (uint32_t b = 0; b < c.blocks; ++b) {
        appendStrayBytes(store, 5);
        std::vector<uint32_t> records = recordsCutAway(b);
        if (b < c.survivors) {
          records[3 + b] = c.oneRecord ? shared : store.addRecord("survivor " + std::to_string(b));
        }
        lost.push_back(store.appendBlock(0, entriesFor(records, 70001 + 12 * b)));
        if (b < c.survivors) survivors.merge(entriesOf(store, lost.back(), 3 + b, 3 + b));
      }
      appendStrayBytes(store, 5);
      if (c.linked) {
        for (size_t b = 0; b + 1 < lost.size(); ++b) store.setNextBlock(lost[b], lost[b + 1]);
      }
      EXPECT_EQ(c.found ? survivors : std::set<uint32_t>{}, scan(store).foundAt());
    }
  }
}

// The same lost chain, 70 blocks long, each block keeping one survivor.
// Headers are weighed by up to kLongestWeighed headers each way along their
// path; one farther than that from the path's first header has as many
// behind it. (Weighed as if none lay behind it, the last two were weighed
// as on paths of two headers and one, which place nothing, and their
// survivors were not written.)
TEST(ScanLinked, APathLongerThanTheHeadersWeighedPlacesEveryBlock) {
  constexpr uint32_t kBlocks = LinkedBlocks::kLongestWeighed + 6;
  for (const StoreLayout layout : {StoreLayout::Current, StoreLayout::Legacy}) {
    SCOPED_TRACE(layout == StoreLayout::Current ? "current" : "legacy");
    StoreBuilder store(layout);
    store.addRecord("first");
    store.linkBlocks({store.appendBlock(0, entriesFor(addRecords(store, 3)))});
    std::vector<uint32_t> lost;
    std::set<uint32_t> survivors;
    for (uint32_t b = 0; b < kBlocks; ++b) {
      appendStrayBytes(store, 5);
      std::vector<uint32_t> records = recordsCutAway(b);
      records[3 + b % 8] = store.addRecord("survivor " + std::to_string(b));
      lost.push_back(store.appendBlock(0, entriesFor(records, 70001 + 12 * b)));
      survivors.merge(entriesOf(store, lost.back(), 3 + b % 8, 3 + b % 8));
    }
    appendStrayBytes(store, 5);
    for (size_t b = 0; b + 1 < lost.size(); ++b) store.setNextBlock(lost[b], lost[b + 1]);
    EXPECT_EQ(survivors, scan(store).foundAt());
  }
}

// Five lost blocks linked one to the next; the first lost its header to
// zero-filled damage. One of its entries holds the offset of the second
// block as its dataOffset: read from the byte after the entry's first, it is
// a header that links to the second block, with the entry number as its
// count, at the head of the chain now. The first block's entries are found
// as entries whose header was lost, read in their own step; the misread
// header takes none of them, and no entry is invented.
TEST(ScanLinked, AHeaderMisreadWhereTheFirstBlockLostItsHeaderTakesNothing) {
  for (const StoreLayout layout : {StoreLayout::Current, StoreLayout::Legacy}) {
    SCOPED_TRACE(layout == StoreLayout::Current ? "current" : "legacy");
    StoreBuilder store(layout);
    store.addRecord("first");
    const uint32_t chain = store.appendBlock(0, entriesFor(addRecords(store, 3)));
    store.linkBlocks({chain});
    std::vector<uint32_t> lost;
    for (uint32_t b = 0; b < 5; ++b) {
      appendStrayBytes(store, 3);
      lost.push_back(store.appendBlock(0, entriesFor(addRecords(store, 12), 2 + 12 * b)));
    }
    for (size_t b = 0; b + 1 < lost.size(); ++b) store.setNextBlock(lost[b], lost[b + 1]);
    store.zeroIndexRange(lost[0], kBlockHeaderSize);
    store.setDataOffset(lost[0], 6, lost[1]);
    std::set<uint32_t> expected;
    for (size_t b = 0; b < lost.size(); ++b) expected.merge(entriesOf(store, lost[b], 0, 11));
    // That entry's own record is wherever its dataOffset leads: found or
    // not, it is no matter here.
    std::set<uint32_t> found = scan(store).foundAt();
    found.erase(store.entryOffset(lost[0], 6));
    expected.erase(store.entryOffset(lost[0], 6));
    EXPECT_EQ(expected, found);
  }
}

// A lost block whose records survive. Four of its entries, read from the
// byte after each entry's first, are headers of one entry each (their entry
// number the count) that link one to the next (their dataOffset the link:
// each entry's record lies at the offset in the data file that the next such
// header has in the index). Those headers lie inside entries that bear out
// records in their own reading, where no true header lies: they place
// nothing, and the block is found whole.
TEST(ScanLinked, HeadersMisreadInsideEntriesWithRecordsPlaceNothing) {
  for (const StoreLayout layout : {StoreLayout::Current, StoreLayout::Legacy}) {
    SCOPED_TRACE(layout == StoreLayout::Current ? "current" : "legacy");
    StoreBuilder store(layout);
    store.addRecord("first");
    const uint32_t chain = store.appendBlock(0, entriesFor(addRecords(store, 3)));
    store.linkBlocks({chain});
    const size_t entries = 20;
    const uint32_t block = static_cast<uint32_t>(store.index().size());
    const auto misreadHeader = [&](size_t n) {
      return store.entryOffset(block, 2 + 3 * n) + kDataOffsetOffset;
    };
    std::vector<uint32_t> records(entries, 0);
    for (size_t n = 1; n < 4; ++n) {
      store.padDataTo(misreadHeader(n));
      records[2 + 3 * (n - 1)] = store.addRecord("linked " + std::to_string(n));
    }
    for (uint32_t& record : records) {
      if (record == 0) record = store.addRecord("message");
    }
    std::vector<EntrySpec> specs = entriesFor(records, 100);
    for (size_t n = 0; n < 4; ++n) specs[2 + 3 * n].entryNumber = 1;
    EXPECT_EQ(block, store.appendBlock(0, specs));
    EXPECT_EQ(entriesOf(store, block, 0, entries - 1), scan(store).foundAt());
  }
}

// firstBlock was set into a lost block's entries: the export reads a block
// there (an entry with no timestamp and an empty text reads as a header
// that links nowhere and counts nothing). The lost blocks link one to the
// next; the one the chain cut goes on behind that chain block up to its
// count, and its room, which holds copies of its first entries, is its own:
// the copies are not written. So where the chain cut its last entry and
// none of its entries lie behind that chain block.
TEST(ScanLinked, ABlockTheChainCutGoesOnBehindIt) {
  for (const StoreLayout layout : {StoreLayout::Current, StoreLayout::Legacy}) {
    for (const size_t cutEntry : {size_t{5}, size_t{11}}) {
      SCOPED_TRACE(std::string(layout == StoreLayout::Current ? "current, " : "legacy, ") +
                   (cutEntry == 11 ? "its last entry cut" : "an entry in the middle cut"));
      StoreBuilder store(layout);
      store.addRecord("first");
      std::vector<uint32_t> lost;
      std::set<uint32_t> expected;
      for (uint32_t b = 0; b < 5; ++b) {
        appendStrayBytes(store, 3);
        std::vector<EntrySpec> entries = entriesFor(addRecords(store, 12), 100 + 12 * b);
        if (b == 2) {
          entries[cutEntry].timestamp = 0;
          entries[cutEntry].text = "";
        }
        lost.push_back(store.appendBlock(0, entries));
        expected.merge(entriesOf(store, lost.back(), 0, 11));
        if (b == 2) appendCopiesOf(store, lost.back(), 0, 2);
      }
      appendStrayBytes(store, 3);
      for (size_t b = 0; b + 1 < lost.size(); ++b) store.setNextBlock(lost[b], lost[b + 1]);
      store.setFirstBlock(store.entryOffset(lost[2], cutEntry) + kTimestampOffset);
      expected.erase(store.entryOffset(lost[2], cutEntry));
      const Scan result = scan(store);
      EXPECT_EQ(expected, result.foundAt());
      EXPECT_EQ(3u, result.report.copies);
      // The block the chain cut is one place, on both sides of the chain.
      EXPECT_EQ(lost.size(), result.report.foundPlaceCount);
      EXPECT_EQ(lost.size(), result.report.tally(FoundLink::OutsideChain).places +
                                 result.report.tally(FoundLink::None).places);
    }
  }
}

// Zero-filled damage that begins inside the last entry of a lost block
// (its entry number and text gone) leaves that entry out, though the
// block's count and links place it; an undamaged last entry before zero
// bytes is taken, an empty text too where its number is left. Damage that
// begins at the number's second byte leaves its low byte and an empty text:
// in a store whose entries all have a text, that entry is left out too.
TEST(ScanLinked, ZeroFilledDamageInsideALinkedBlocksLastEntryLeavesItOut) {
  enum class Last { Whole, Zeroed, EmptyText, NumberCut };
  for (const StoreLayout layout : {StoreLayout::Current, StoreLayout::Legacy}) {
    for (const Last last : {Last::Whole, Last::Zeroed, Last::EmptyText, Last::NumberCut}) {
      SCOPED_TRACE(std::string(layout == StoreLayout::Current ? "current, " : "legacy, ") +
                   (last == Last::Whole       ? "whole"
                    : last == Last::Zeroed    ? "zeroed from its number on"
                    : last == Last::EmptyText ? "an empty text"
                                              : "zeroed from its number's second byte on, "
                                                "every entry of the store with a text"));
      StoreBuilder store(layout);
      store.addRecord("first");
      if (last == Last::NumberCut) {
        chainShowingHabits(store);
      } else {
        const uint32_t chain = store.appendBlock(0, entriesFor(addRecords(store, 3)));
        store.linkBlocks({chain});
      }
      std::vector<uint32_t> lost;
      std::set<uint32_t> expected;
      for (uint32_t b = 0; b < 4; ++b) {
        std::vector<EntrySpec> entries = entriesFor(addRecords(store, 6), 60001 + 6 * b);
        if (last == Last::EmptyText && b == 1) entries[5].text = "";
        lost.push_back(store.appendBlock(0, entries));
        expected.merge(entriesOf(store, lost.back(), 0, 5));
        appendRoom(store, 2);
      }
      for (size_t b = 0; b + 1 < lost.size(); ++b) store.setNextBlock(lost[b], lost[b + 1]);
      if (last == Last::Zeroed || last == Last::NumberCut) {
        const uint32_t from = kEntryNumberOffset + (last == Last::NumberCut ? 1 : 0);
        store.zeroEntryFrom(lost[1], 5, from, store.entrySize() - from);
        expected.erase(store.entryOffset(lost[1], 5));
      }
      EXPECT_EQ(expected, scan(store).foundAt());
    }
  }
}

// The same entries, their numbers one more apart after every `every`-th
// entry: a store whose entries were removed now and then.
std::vector<EntrySpec> numberedWithJumps(std::vector<EntrySpec> entries, uint32_t every) {
  for (size_t i = 0; i < entries.size(); ++i) {
    const auto n = static_cast<uint32_t>(i);
    entries[i].entryNumber = entries.front().entryNumber + n + n / every;
  }
  return entries;
}

// The same entries numbered two apart, as a store that does not number its
// entries in turn has them.
std::vector<EntrySpec> numberedTwoApart(std::vector<EntrySpec> entries) {
  return numberedWithJumps(std::move(entries), 1);
}

// Linked lost blocks behind a cut link and a cut data file, as above; one of
// the lone survivors is the entry whose record is the data file's first, at
// 0, which any reading across padding reaches too. Numbered one past the
// entry before it and one short of the entry after it, in a store whose
// chain numbers its entries so (their records cut away too), it is read in
// its own step: it is written. Numbered otherwise, in its block, beside it
// or in the store, or behind a chain too short to show how the store
// numbers, it is not. A store numbers in turn where three in four of the
// chain's neighbours are, not where two in three are.
TEST(ScanLinked, AnEntryOnTheFirstRecordNumberedInTurnIsWritten) {
  struct Case {
    const char* name;
    size_t chainEntries;
    uint32_t storeJumpsEvery;  // the chain's numbers jump after every this many; 0: never
    bool blocksInTurn;
    int outOfTurn;  // the survivor's neighbour numbered otherwise: -1 before, 1 after
    bool written;
  };
  const Case cases[] = {
      {"numbered in turn", kInTurnEvidence + 1, 0, true, 0, true},
      {"the lost blocks numbered two apart", kInTurnEvidence + 1, 0, false, 0, false},
      {"the store numbered two apart", kInTurnEvidence + 1, 1, true, 0, false},
      {"the store in turn three times in four", kInTurnEvidence + 1, 4, true, 0, true},
      {"the store in turn two times in three", kInTurnEvidence + 1, 3, true, 0, false},
      {"a short chain", kInTurnEvidence, 0, true, 0, false},
      {"the entry before out of turn", kInTurnEvidence + 1, 0, true, -1, false},
      {"the entry after out of turn", kInTurnEvidence + 1, 0, true, 1, false}};
  for (const StoreLayout layout : {StoreLayout::Current, StoreLayout::Legacy}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(layout == StoreLayout::Current ? "current, " : "legacy, ") + c.name);
      StoreBuilder store(layout);
      const uint32_t firstRecord = store.addRecord("first");
      std::vector<uint32_t> chainRecords(c.chainEntries);
      for (size_t e = 0; e < c.chainEntries; ++e)
        chainRecords[e] = 300000 + 100 * static_cast<uint32_t>(e);
      std::vector<EntrySpec> chain = entriesFor(chainRecords, 1000001);
      if (c.storeJumpsEvery != 0) chain = numberedWithJumps(chain, c.storeJumpsEvery);
      store.chainBlocks({chain}, {0});
      std::vector<uint32_t> lost;
      std::set<uint32_t> expected;
      for (uint32_t b = 0; b < 4; ++b) {
        appendStrayBytes(store, 5);
        std::vector<uint32_t> records = recordsCutAway(b);
        const bool onFirst = b == 2;
        records[3 + b] = onFirst ? firstRecord : store.addRecord("survivor " + std::to_string(b));
        std::vector<EntrySpec> entries = entriesFor(records, 70001 + 12 * b);
        if (!c.blocksInTurn) entries = numberedTwoApart(entries);
        if (onFirst && c.outOfTurn != 0) entries[c.outOfTurn < 0 ? 2 + b : 4 + b].entryNumber += 7;
        lost.push_back(store.appendBlock(0, entries));
        if (!onFirst || c.written) expected.insert(store.entryOffset(lost.back(), 3 + b));
      }
      appendStrayBytes(store, 5);
      for (size_t b = 0; b + 1 < lost.size(); ++b) store.setNextBlock(lost[b], lost[b + 1]);
      EXPECT_EQ(expected, scan(store).foundAt());
    }
  }
}

// A block whose header was lost, all of whose entries share one record
// (a conversation kept as one message): ten entries, each a row of its own,
// between stray bytes. No other reading of their bytes finds a record;
// they are taken. Fewer than a window of them is too little, and so are
// ten copies of one entry: bytes repeated at the stride are no rows. Read
// eight bytes late, entry numbers are dataOffsets: one that meets a record
// is chance, two outweigh the one record the run shares.
TEST(ScanSharedRecord, AHeaderlessRunOnOneRecordIsTaken) {
  const struct {
    const char* name;
    size_t entries;
    bool copies;              // every entry a copy of the first
    bool oneGone;             // one entry's record lies past the data file
    size_t numbersOnRecords;  // entries whose numbers are the offsets of records
    bool taken;
  } cases[] = {{"10 entries", 10, false, false, 0, true},
               {"5 entries", 5, false, false, 0, false},
               {"ten copies of one entry", 10, true, false, 0, false},
               {"10 entries, one of whose records is gone", 10, false, true, 0, false},
               {"10 entries, one of whose numbers leads to a record", 10, false, false, 1, true},
               {"10 entries, two of whose numbers lead to records", 10, false, false, 2, false}};
  for (const StoreLayout layout : {StoreLayout::Current, StoreLayout::Legacy}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(layout == StoreLayout::Current ? "current, " : "legacy, ") + c.name);
      StoreBuilder store(layout);
      store.addRecord("first");
      const uint32_t chain = store.appendBlock(0, entriesFor(addRecords(store, 3)));
      store.linkBlocks({chain});
      const std::vector<uint32_t> metByNumbers = addRecords(store, c.numbersOnRecords);
      const uint32_t shared = store.addRecord("one conversation");
      appendStrayBytes(store, 7);
      std::vector<EntrySpec> run = entriesFor(std::vector<uint32_t>(c.entries, shared), 90001);
      if (c.copies) run.assign(c.entries, run.front());
      if (c.oneGone) run[5].dataOffset = kPastData;
      for (size_t i = 0; i < metByNumbers.size(); ++i) run[2 + 3 * i].entryNumber = metByNumbers[i];
      const uint32_t first = store.appendHeaderlessEntries(run);
      appendStrayBytes(store, 7);
      std::set<uint32_t> expected;
      for (size_t e = 0; e < c.entries && c.taken; ++e) {
        expected.insert(first + static_cast<uint32_t>(e) * store.entrySize());
      }
      EXPECT_EQ(expected, scan(store).foundAt());
    }
  }
}

// UTF-16LE bytes of `units`.
std::string unitsLe(std::initializer_list<uint16_t> units) {
  std::string bytes;
  for (const uint16_t unit : units) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  return bytes;
}

// A lost run of four entries whose header was zeroed, each on a record of
// its own: records whose texts hold half a surrogate pair are no records,
// even where the bytes beside the text (a record's flag in front, the file
// behind) read as the other half. Without records the run is nothing.
TEST(ScanRecords, HalfAPairSpoilsARecordText) {
  const struct {
    const char* name;
    uint8_t flag;
    std::string text;
    std::string behind;  // bytes of the data file behind each record
    bool found;
  } cases[] = {
      {"whole texts", 0, unitsLe({'o', 'k', 'a', 'y'}), "", true},
      {"a high half inside", 0, unitsLe({'o', 'k', 0xD800, 'a', 'y'}), "", false},
      {"a low half inside", 0, unitsLe({'o', 'k', 0xDC00, 'a', 'y'}), "", false},
      {"a low half first, behind a flag that reads as a high half", 0xD8,
       unitsLe({0xDC00, 'o', 'k'}), "", false},
      {"a high half last, before bytes that read as a low half", 0, unitsLe({'o', 'k', 0xD800}),
       std::string("\x00\xDC", 2), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StoreBuilder store(StoreLayout::Current);
    store.addRecord("first");
    std::vector<uint32_t> records;
    for (size_t i = 0; i < 4; ++i) {
      records.push_back(store.addRawRecord(static_cast<uint32_t>(c.text.size()), c.flag, c.text));
      store.data() += c.behind;
    }
    store.addRecord("last");
    const uint32_t block = store.appendBlock(0, entriesFor(records));
    store.zeroIndexRange(block, kBlockHeaderSize);
    appendZeros(store);
    EXPECT_EQ(c.found ? entriesOf(store, block, 0, 3) : std::set<uint32_t>{},
              scan(store).foundAt());
  }
}

// A chain entry whose record text holds half a surrogate pair is written
// with a replaced character: the report counts it.
TEST(ScanReport, CountsARecordTextWithHalfAPairAsReplaced) {
  StoreBuilder store(StoreLayout::Current);
  store.addRecord("first");
  const std::string text = unitsLe({'o', 'k', 0xD800, 'a', 'y'});
  const uint32_t broken = store.addRawRecord(static_cast<uint32_t>(text.size()), 0, text);
  std::vector<EntrySpec> entries = entriesFor(addRecords(store, 2));
  entries[1].dataOffset = broken;
  store.chainBlocks({entries}, {0});
  EXPECT_EQ(1u, scan(store).report.textsReplaced);
}

// The report lists the first eight places found, and counts them all.
TEST(ScanReport, ListsTheFirstEightPlaces) {
  StoreBuilder store(StoreLayout::Current);
  store.addRecord("first");
  for (uint32_t b = 0; b < 9; ++b) {
    store.appendBlock(0, entriesFor(addRecords(store, 2), 100 + 2 * b));
    appendRoom(store, 1);
  }
  const Scan result = scan(store);
  EXPECT_EQ(18u, result.found.size());
  EXPECT_EQ(9u, result.report.foundPlaceCount);
  EXPECT_EQ(ScanReport::kMaxPlaces, result.report.places.size());
}

}  // namespace
