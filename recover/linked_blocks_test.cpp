#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "recover/scan_test_support.h"

namespace {

const StoreLayout kLayouts[] = {StoreLayout::Current, StoreLayout::Legacy};

const char* layoutName(StoreLayout layout) {
  return layout == StoreLayout::Current ? "current" : "legacy";
}

// A store whose chain of one block lost its link to the blocks behind it.
StoreBuilder storeWithACutChain(StoreLayout layout) {
  StoreBuilder store(layout);
  store.addRecord("first");
  store.linkBlocks({store.appendBlock(0, entriesFor(addRecords(store, 3)))});
  return store;
}

// Blocks of twelve entries lost behind the cut link, five stray bytes
// before each and behind the last, whose records went with the end of the
// data file: of the first `survivors` blocks, block b keeps the record of its
// entry 3 + b. Unlinked.
struct LostBlocks {
  std::vector<uint32_t> blocks;
  std::set<uint32_t> survivors;
};
LostBlocks appendLostBlocks(StoreBuilder& store, uint32_t count, uint32_t survivors) {
  LostBlocks lost;
  for (uint32_t b = 0; b < count; ++b) {
    appendStrayBytes(store, 5);
    std::vector<uint32_t> records(12);
    for (uint32_t e = 0; e < records.size(); ++e) records[e] = 400000 + 1000 * (12 * b + e);
    if (b < survivors) records[3 + b] = store.addRecord("survivor " + std::to_string(b));
    lost.blocks.push_back(store.appendBlock(0, entriesFor(records, 70001 + 12 * b)));
    if (b < survivors) lost.survivors.insert(store.entryOffset(lost.blocks.back(), 3 + b));
  }
  appendStrayBytes(store, 5);
  return lost;
}

// Links each block to the next, as a chain holds them.
void linkOneToTheNext(StoreBuilder& store, const std::vector<uint32_t>& blocks) {
  for (size_t b = 0; b + 1 < blocks.size(); ++b) store.setNextBlock(blocks[b], blocks[b + 1]);
}

// A copy of the block at `block` behind everything in the index so far, as
// moving a block leaves the old bytes where they were; returns its offset.
uint32_t appendCopyOfBlock(StoreBuilder& store, uint32_t block, size_t entries) {
  const auto copy = static_cast<uint32_t>(store.index().size());
  store.index().append(store.index().substr(block, store.blockSize(entries)));
  return copy;
}

// The lost chain's second block was moved behind the others (its link from
// the first block leads there now); the old bytes still link to the third
// block. Two headers link to it, and only the one the longer path leads
// through counts: the old block is placed by nothing, and its survivor is
// written once, from the block moved.
TEST(LinkedBlocks, AMovedBlocksOldBytesAreNotPlaced) {
  for (const StoreLayout layout : kLayouts) {
    SCOPED_TRACE(layoutName(layout));
    StoreBuilder store = storeWithACutChain(layout);
    LostBlocks lost = appendLostBlocks(store, 5, 5);
    linkOneToTheNext(store, lost.blocks);
    const uint32_t moved = appendCopyOfBlock(store, lost.blocks[1], 12);
    appendStrayBytes(store, 5);
    store.setNextBlock(lost.blocks[0], moved);
    lost.survivors.erase(store.entryOffset(lost.blocks[1], 4));
    lost.survivors.insert(store.entryOffset(moved, 4));
    EXPECT_EQ(lost.survivors, scan(store).foundAt());
  }
}

// Three lost blocks linked one to the next keep two survivors: too few for
// a path of three. An entry of a lost block behind them, read from its
// second byte, is a header that links to the first of them (its dataOffset
// the link) and counts what the low half of its entry number says. Counting
// entries that fit in the index, it makes the path one of four, which
// places its blocks; counting none, or more than the index holds, it is no
// block's header and links nowhere.
TEST(LinkedBlocks, OnlyAHeaderThatCountsEntriesTheIndexHoldsLinks) {
  const struct {
    const char* name;
    uint32_t count;
    bool placed;
  } cases[] = {{"a count that fits", 1, true},
               {"a count of none", 0, false},
               {"a count past the end of the index", 30000, false}};
  for (const StoreLayout layout : kLayouts) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(layoutName(layout)) + ", " + c.name);
      StoreBuilder store = storeWithACutChain(layout);
      const LostBlocks lost = appendLostBlocks(store, 3, 2);
      linkOneToTheNext(store, lost.blocks);
      std::vector<EntrySpec> entries = cutEntries(std::vector<std::string>(6, "Jo"));
      entries[2].dataOffset = lost.blocks[0];
      entries[2].entryNumber = 0x10000 | c.count;
      store.appendBlock(0, entries);
      appendStrayBytes(store, 5);
      EXPECT_EQ(c.placed ? lost.survivors : std::set<uint32_t>{}, scan(store).foundAt());
    }
  }
}

// Zero bytes, then `count` block headers of one entry each, 18 bytes
// apart, that all link to a block of one entry before them: bytes crafted
// to read as links.
void appendHeadersLinkingToOneBlock(StoreBuilder& store, uint32_t count) {
  appendZeros(store);
  const uint32_t target = store.appendBlock(0, cutEntries({"Jo"}));
  for (uint32_t h = 0; h < count; ++h) {
    const auto header = static_cast<uint32_t>(store.index().size()) + 1;
    store.placeBlock(header, target, {});
    store.setEntryCount(header, 1);
  }
  appendRoom(store, 1);
}

// Four linked lost blocks place their survivors; behind them, an index
// crafted to hold many links for each KiB is no store's, and no block is
// placed by links there.
TEST(LinkedBlocks, AnIndexDenseWithLinksPlacesNoBlockByThem) {
  const struct {
    const char* name;
    uint32_t headers;
    bool placed;
  } cases[] = {{"a few links", 16, true}, {"many links", 120, false}};
  for (const StoreLayout layout : kLayouts) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(layoutName(layout)) + ", " + c.name);
      StoreBuilder store = storeWithACutChain(layout);
      const LostBlocks lost = appendLostBlocks(store, 4, 4);
      linkOneToTheNext(store, lost.blocks);
      appendHeadersLinkingToOneBlock(store, c.headers);
      EXPECT_EQ(c.placed ? lost.survivors : std::set<uint32_t>{}, scan(store).foundAt());
    }
  }
}

}  // namespace
