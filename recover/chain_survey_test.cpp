#include "recover/chain_survey.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "recover/scan_test_support.h"
#include "recover/store_view.h"

namespace {

// A chain block whose one-character texts, read twelve bytes late, are the
// offsets of records the data file holds: that reading finds several
// different records. Where the block's own reading finds a record for every
// entry of its window, be it one they all share, or as many different
// records as that reading, the block's own reading is the store's: it is
// read in step, and nothing is found in it.
TEST(ScanOutOfStep, TextsReadAsRecordsDoNotOutweighTheBlocksOwnRecords) {
  const struct {
    const char* name;
    size_t decoyTexts;  // the first entries' texts read as decoys
    // Entries whose record survives: the one record all share, or a record
    // of its own each.
    std::vector<size_t> withRecord;
    bool shared;
  } cases[] = {
      {"every entry on one shared record", 8, {0, 1, 2, 3, 4, 5, 6, 7}, true},
      {"as many different records as the texts lead to", 4, {1, 3, 5, 7}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StoreBuilder store = storeWithDecoys();
    std::vector<std::string> texts(8, kTextReadPastData);
    for (size_t i = 0; i < c.decoyTexts; ++i) texts[i] = textReadAs(kDecoys[i]);
    std::vector<EntrySpec> entries = cutEntries(texts);
    const uint32_t shared = store.addRecord("shared");
    for (const size_t e : c.withRecord) {
      entries[e].dataOffset = c.shared ? shared : store.addRecord("own " + std::to_string(e));
    }
    store.chainBlocks({entries}, {0});
    appendZeros(store);
    const Scan result = scan(store);
    EXPECT_EQ(0u, result.report.chainBlocksOutOfStep);
    EXPECT_EQ(std::set<uint32_t>{}, result.foundAt());
  }
}

// A chain block whose entries share records, the first two on the record
// at 0, as a store's first entries do while it holds few records: its own
// reading finds three different records, for six entries. Read twelve
// bytes late, five texts lead to five different records, one entry each:
// more records, on fewer entries. The block is read in step.
TEST(ScanOutOfStep, MoreRecordsOnFewerEntriesDoNotOutweighSharedOnes) {
  StoreBuilder store = storeWithDecoys();
  std::vector<std::string> texts(8, kTextReadPastData);
  for (size_t i = 0; i < 5; ++i) texts[i] = textReadAs(kDecoys[i]);
  std::vector<EntrySpec> entries = cutEntries(texts);
  entries[0].dataOffset = entries[1].dataOffset = 0;
  for (size_t e = 2; e < entries.size(); e += 2) {
    entries[e].dataOffset = entries[e + 1].dataOffset =
        store.addRecord("shared " + std::to_string(e));
  }
  store.chainBlocks({entries}, {0});
  appendZeros(store);
  const Scan result = scan(store);
  EXPECT_EQ(0u, result.report.chainBlocksOutOfStep);
  EXPECT_EQ(std::set<uint32_t>{}, result.foundAt());
}

// Read a byte early, a block's entries take each dataOffset behind them for
// 256 times its own, and in a data file of many small records such offsets
// hold records too. The block's first entry is on the record at 0, the
// next four share a record, three the next, and the ninth has one of its
// own: over its first eight entries, the block's own reading finds two
// records, the early one three, the ninth's among them. Weighed over the
// same bytes, the two find as many: the block is read in step.
TEST(ScanOutOfStep, AReadingAByteEarlyIsWeighedOverTheSameBytes) {
  StoreBuilder store(StoreLayout::Current);
  store.addRecord("first");
  std::vector<uint32_t> records = {0};
  for (const size_t sharing : {size_t{4}, size_t{3}, size_t{1}}) {
    records.insert(records.end(), sharing, store.addRecord("short"));
  }
  for (const uint32_t record : {records[1], records[5], records[8]}) {
    store.padDataTo(256 * record);
    store.addRecord("met early");
  }
  store.chainBlocks({entriesFor(records)}, {0});
  appendZeros(store);
  const Scan result = scan(store);
  EXPECT_EQ(0u, result.report.chainBlocksOutOfStep);
  EXPECT_EQ(std::set<uint32_t>{}, result.foundAt());
}

// A chain block whose records all went with the end of the data file, with
// stray bytes behind it: its count ends at no boundary, and no entry's
// record fits as the export reads them. Read twelve bytes late, its first
// entries' texts lead to one record, and the fourth's text tail (no
// well-formed text there) ends that reading: a record for every entry it
// lines up, but three entries are no whole window. The block is read in
// step, and nothing is found.
TEST(ScanOutOfStep, AReadingShorterThanAWindowDoesNotOutweighRecordsGone) {
  StoreBuilder store = storeWithDecoys();
  std::vector<std::string> texts(8, kTextReadPastData);
  for (size_t i = 0; i < 3; ++i) texts[i] = textReadAs(kDecoys[0]);
  const uint32_t block = store.chainBlocks({cutEntries(texts)}, {0})[0];
  // A lone high surrogate, over and over, read twelve bytes late.
  store.setEntryTextTail(block, 3, 0xD8);
  appendStrayBytes(store, 30);
  const Scan result = scan(store);
  EXPECT_EQ(0u, result.report.chainBlocksOutOfStep);
  EXPECT_EQ(8u, result.report.recordsPastData);
  EXPECT_EQ(std::set<uint32_t>{}, result.foundAt());
}

// The scan goes from stretch to stretch a word of the bitmap at a time:
// every answer must be the first byte a byte-by-byte look would find, at
// word edges and at the limit too. Chain blocks of 5 and 2 entries, with
// stray bytes between, leave stretches that end inside words.
TEST(ChainCoverage, NextCoverageAgreesWithEachByte) {
  StoreBuilder store(StoreLayout::Legacy);
  const std::vector<uint32_t> records = addRecords(store, 7);
  const uint32_t first = store.appendBlock(0, entriesFor({records.begin(), records.begin() + 5}));
  appendStrayBytes(store, 50);
  const uint32_t second = store.appendBlock(0, entriesFor({records.begin() + 5, records.end()}));
  store.linkBlocks({first, second});
  appendZeros(store);
  ByteBuffer index = bufferOf(store.index());
  const ByteBuffer data = bufferOf(store.data());
  const StoreView view({index.data(), index.size()}, {data.data(), data.size()},
                       StoreLayout::Legacy);
  ScanReport report;
  const ChainSurvey chain(index, view, report);
  const uint32_t size = view.indexSize();
  for (const uint32_t limit : {size, size - 1, uint32_t{128}, uint32_t{192}}) {
    for (const bool covering : {true, false}) {
      for (uint32_t at = 0; at <= limit; ++at) {
        uint32_t expected = at;
        while (expected < limit && chain.covered(expected) != covering) ++expected;
        ASSERT_EQ(expected, chain.nextCoverage(at, limit, covering))
            << "from " << at << " up to " << limit << (covering ? ", covered" : ", not covered");
      }
    }
  }
}

}  // namespace
