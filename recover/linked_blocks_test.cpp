#include <gtest/gtest.h>

#include <functional>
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
// before each and behind the last, numbered from `firstNumber`, whose
// records went with the end of the data file: of the first `survivors`
// blocks, block b keeps the record of its entry 3 + b. Unlinked. `before`,
// if given, appends what lies right before block b.
struct LostBlocks {
  std::vector<uint32_t> blocks;
  std::set<uint32_t> survivors;
};
LostBlocks appendLostBlocks(StoreBuilder& store, uint32_t count, uint32_t survivors,
                            uint32_t firstNumber = 70001,
                            const std::function<void(uint32_t b)>& before = nullptr) {
  LostBlocks lost;
  for (uint32_t b = 0; b < count; ++b) {
    appendStrayBytes(store, 5);
    if (before) before(b);
    const uint32_t number = firstNumber + 12 * b;
    std::vector<uint32_t> records(12);
    for (uint32_t e = 0; e < records.size(); ++e) records[e] = 400000 + 1000 * (12 * b + e);
    if (b < survivors) records[3 + b] = store.addRecord("survivor " + std::to_string(number));
    lost.blocks.push_back(store.appendBlock(0, entriesFor(records, number)));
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
// a path of three. An entry of a lost block behind them is misread as a
// header that links to the first of them. Counting entries that fit in the
// index, it makes the path one of four, which places its blocks; counting
// none, or more than the index holds, it is no block's header and links
// nowhere.
TEST(LinkedBlocks, OnlyAHeaderThatCountsEntriesTheIndexHoldsLinks) {
  const struct {
    const char* name;
    uint16_t count;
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
      const uint32_t behind = store.appendBlock(0, cutEntries(std::vector<std::string>(6, "Jo")));
      appendStrayBytes(store, 5);
      misreadAsHeader(store, behind, 2, lost.blocks[0], c.count);
      EXPECT_EQ(c.placed ? lost.survivors : std::set<uint32_t>{}, scan(store).foundAt());
    }
  }
}

// Four lost blocks linked one to the next, three of which keep a survivor,
// behind an unlinked lost block whose last entry, misread as a header of
// one entry, links to the first of them: that header's block runs on over
// the header it links to. Blocks that overlap never follow one another in a
// chain: that is no link, and the four blocks' path places their survivors.
// (Taken for a link, the misread header would head the path and win the
// first block's bytes, leaving three blocks and two records: too little.)
TEST(LinkedBlocks, AHeaderWhoseBlockRunsOverTheOneItLinksToIsNoLink) {
  for (const StoreLayout layout : kLayouts) {
    SCOPED_TRACE(layoutName(layout));
    StoreBuilder store = storeWithACutChain(layout);
    const uint32_t before = store.appendBlock(0, cutEntries(std::vector<std::string>(6, "Jo")));
    const LostBlocks lost = appendLostBlocks(store, 4, 3);
    linkOneToTheNext(store, lost.blocks);
    misreadAsHeader(store, before, 5, lost.blocks[0], 1);
    EXPECT_EQ(lost.survivors, scan(store).foundAt());
  }
}

// A copy of entry `entry` of the block at `block` behind everything in the
// index so far, cut short where the header of a block appended next begins:
// what is left of a room that header was written over, the copy one slot
// before that block's first entry in its step.
void appendCopyCutByAHeader(StoreBuilder& store, uint32_t block, size_t entry) {
  store.index().append(
      store.index().substr(store.entryOffset(block, entry), store.entrySize() - kBlockHeaderSize));
}

// Four lost blocks linked one to the next, two of which keep a survivor; the
// first keeps its first entry's record too. Right before the first lies a
// block of one conversation, its entries all on one record, and a copy of
// its last entry cut short by the first block's header (in the current
// layout its short text is kept whole, and the copy writes that entry's
// row; in the legacy one the header's bytes make its number and text, a
// row no store holds). In the first block's step, the conversation's last
// entry, the copy read with the header behind it, and the first block's
// first entry all bear out records, but the first two the same one: no
// reading of entries whose records survive. The first header lies inside
// no entries, and the path of four places its blocks; the copy is written
// in neither layout. (Let go, the header would leave three blocks with one
// record among them, which place nothing.)
TEST(LinkedBlocks, AHeaderBehindEntriesOnOneRecordLiesInsideNone) {
  for (const StoreLayout layout : kLayouts) {
    SCOPED_TRACE(layoutName(layout));
    StoreBuilder store = storeWithACutChain(layout);
    const uint32_t shared = store.addRecord("one conversation");
    uint32_t conversation = 0;
    LostBlocks lost = appendLostBlocks(store, 4, 2, 70001, [&](uint32_t b) {
      if (b != 0) return;
      conversation = store.appendBlock(0, entriesFor(std::vector<uint32_t>(4, shared), 90001));
      appendCopyCutByAHeader(store, conversation, 3);
    });
    linkOneToTheNext(store, lost.blocks);
    store.setDataOffset(lost.blocks[0], 0, store.addRecord("first of its block"));
    lost.survivors.insert(store.entryOffset(lost.blocks[0], 0));
    lost.survivors.merge(entriesOf(store, conversation, 0, 3));
    EXPECT_EQ(lost.survivors, scan(store).foundAt());
  }
}

// The same, but the block before the first lost one lost its header, and
// its entries have records of their own: a run without a header, in the
// first block's step. The cut copy read with that block's header is no
// entry: the run ends one slot before it, and the block takes what follows.
TEST(LinkedBlocks, ARunEndsBeforeACopyCutByALinkedHeader) {
  for (const StoreLayout layout : kLayouts) {
    SCOPED_TRACE(layoutName(layout));
    StoreBuilder store = storeWithACutChain(layout);
    uint32_t headerless = 0;
    LostBlocks lost = appendLostBlocks(store, 4, 2, 70001, [&](uint32_t b) {
      if (b != 0) return;
      headerless = store.appendBlock(0, entriesFor(addRecords(store, 4), 90001));
      appendCopyCutByAHeader(store, headerless, 3);
      store.zeroIndexRange(headerless, kBlockHeaderSize);
    });
    linkOneToTheNext(store, lost.blocks);
    lost.survivors.merge(entriesOf(store, headerless, 0, 3));
    EXPECT_EQ(lost.survivors, scan(store).foundAt());
  }
}

// Three entries of a lost block, misread as headers of one entry each, all
// link to one lost block that keeps a survivor. Four headers, but no path
// of three or more among them: a header many link to is no chain, and
// nothing is placed.
TEST(LinkedBlocks, HeadersThatAllLinkToOneBlockPlaceNothing) {
  for (const StoreLayout layout : kLayouts) {
    SCOPED_TRACE(layoutName(layout));
    StoreBuilder store = storeWithACutChain(layout);
    const LostBlocks lost = appendLostBlocks(store, 1, 1);
    const uint32_t behind = store.appendBlock(0, cutEntries(std::vector<std::string>(12, "Jo")));
    appendStrayBytes(store, 5);
    for (const size_t entry : {size_t{2}, size_t{5}, size_t{8}})
      misreadAsHeader(store, behind, entry, lost.blocks[0], 1);
    EXPECT_EQ(std::set<uint32_t>{}, scan(store).foundAt());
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

// Four linked lost blocks; the third's entries all share the data file's
// first record (a conversation kept as one message). The links place the
// block, and its entries are written as in any block on that record alone.
TEST(LinkedBlocks, ABlockOnTheFirstRecordAloneIsWritten) {
  for (const StoreLayout layout : kLayouts) {
    SCOPED_TRACE(layoutName(layout));
    StoreBuilder store = storeWithACutChain(layout);
    LostBlocks lost = appendLostBlocks(store, 4, 4);
    linkOneToTheNext(store, lost.blocks);
    for (size_t e = 0; e < 12; ++e) store.setDataOffset(lost.blocks[2], e, 0);
    lost.survivors.erase(store.entryOffset(lost.blocks[2], 5));
    std::set<uint32_t> expected = lost.survivors;
    expected.merge(entriesOf(store, lost.blocks[2], 0, 11));
    EXPECT_EQ(expected, scan(store).foundAt());
  }
}

// The last of four linked lost blocks counts eight entries more than it
// holds (its writer stopped). Behind its entries lie stray bytes, two
// slots of zero bytes and a run of entries whose header was lost, out of
// its step: the block's entries end at the first slot that holds no entry,
// and the run behind is found whole.
TEST(LinkedBlocks, ALinkedBlockEndsAtItsLastWellFormedEntry) {
  for (const StoreLayout layout : kLayouts) {
    SCOPED_TRACE(layoutName(layout));
    StoreBuilder store = storeWithACutChain(layout);
    const LostBlocks lost = appendLostBlocks(store, 4, 4);
    linkOneToTheNext(store, lost.blocks);
    store.setEntryCount(lost.blocks[3], 20);
    appendRoom(store, 2);
    const uint32_t run = store.appendHeaderlessEntries(entriesFor(addRecords(store, 6), 90001));
    appendZeros(store);
    std::set<uint32_t> expected = lost.survivors;
    for (size_t e = 0; e < 6; ++e)
      expected.insert(run + static_cast<uint32_t>(e * store.entrySize()));
    EXPECT_EQ(expected, scan(store).foundAt());
  }
}

// Two chains of lost blocks, of five and of six, linked one to the next.
// An entry of the first chain's third block, misread as a header of one
// entry, links to the head of the second: the path through it is the
// longer one, and it wins the bytes where the two blocks overlap. The
// first chain's third block is then no link; its blocks before and behind
// lie on paths of two kept headers, too short to place them, and their
// survivors are not written. The second chain's are.
TEST(LinkedBlocks, ABlockLostToALongerPathBreaksItsChain) {
  for (const StoreLayout layout : kLayouts) {
    SCOPED_TRACE(layoutName(layout));
    StoreBuilder store = storeWithACutChain(layout);
    const LostBlocks first = appendLostBlocks(store, 5, 5, 70001);
    const LostBlocks second = appendLostBlocks(store, 6, 6, 80001);
    linkOneToTheNext(store, first.blocks);
    linkOneToTheNext(store, second.blocks);
    misreadAsHeader(store, first.blocks[2], 8, second.blocks[0], 1);
    EXPECT_EQ(second.survivors, scan(store).foundAt());
  }
}

// The same the other way round: chains of lost blocks of seven and of
// four. An entry of the longer chain's third block, misread as a header,
// links to the head of the shorter one, and an entry of an unlinked lost
// block behind them all, misread too, links to it. The block it lies in
// has the longer path and keeps its bytes: the misread header is no link,
// no stretch ends at it, and both chains place their survivors.
TEST(LinkedBlocks, AHeaderInsideABlockOfALongerPathIsNoLink) {
  for (const StoreLayout layout : kLayouts) {
    SCOPED_TRACE(layoutName(layout));
    StoreBuilder store = storeWithACutChain(layout);
    LostBlocks longer = appendLostBlocks(store, 7, 7, 70001);
    const LostBlocks shorter = appendLostBlocks(store, 4, 4, 80001);
    const uint32_t behind = store.appendBlock(0, cutEntries(std::vector<std::string>(6, "Jo")));
    appendStrayBytes(store, 5);
    linkOneToTheNext(store, longer.blocks);
    linkOneToTheNext(store, shorter.blocks);
    const uint32_t inside = misreadAsHeader(store, longer.blocks[2], 2, shorter.blocks[0], 1);
    misreadAsHeader(store, behind, 2, inside, 1);
    longer.survivors.merge(std::set<uint32_t>(shorter.survivors));
    EXPECT_EQ(longer.survivors, scan(store).foundAt());
  }
}

// The chain holds four blocks, from the first block's usual offset on.
// Lost blocks linked one to the next behind it; an entry of the second,
// misread as a header, links to the chain's first block (its dataOffset
// that offset, as many are). The chain's headers are no links: the misread
// header's path is one, and the lost blocks place their survivors.
TEST(LinkedBlocks, TheChainsHeadersAreNoLinks) {
  for (const StoreLayout layout : kLayouts) {
    SCOPED_TRACE(layoutName(layout));
    StoreBuilder store(layout);
    store.addRecord("first");
    std::vector<std::vector<EntrySpec>> chain;
    for (uint32_t b = 0; b < 4; ++b)
      chain.push_back(entriesFor(addRecords(store, 3), 1000 + 3 * b));
    const std::vector<uint32_t> chainBlocks = store.chainBlocks(chain, {0, 1, 2, 3});
    const LostBlocks lost = appendLostBlocks(store, 4, 4);
    linkOneToTheNext(store, lost.blocks);
    misreadAsHeader(store, lost.blocks[1], 8, chainBlocks[0], 1);
    // That entry's own record is wherever its dataOffset leads.
    std::set<uint32_t> found = scan(store).foundAt();
    found.erase(store.entryOffset(lost.blocks[1], 8));
    EXPECT_EQ(lost.survivors, found);
  }
}

// Right before the third of four linked lost blocks lies a block whose
// count is two more than its twelve entries (each with its record), which
// links to that third block; five stray bytes lie between. The linked block
// does not cut that count: no block runs on over another's header. The
// entries are found without it, and the linked block behind with its
// survivor: the linked block begins a stretch of its own, and nothing
// read before it runs on into it.
TEST(LinkedBlocks, ALinkedBlockCutsNoCountBeforeIt) {
  for (const StoreLayout layout : kLayouts) {
    SCOPED_TRACE(layoutName(layout));
    StoreBuilder store = storeWithACutChain(layout);
    uint32_t counted = 0;
    const LostBlocks lost = appendLostBlocks(store, 4, 4, 70001, [&](uint32_t b) {
      if (b != 2) return;
      counted = store.appendBlock(0, entriesFor(addRecords(store, 12), 90001));
      store.setEntryCount(counted, 14);
      appendStrayBytes(store, 5);
    });
    linkOneToTheNext(store, lost.blocks);
    store.setNextBlock(counted, lost.blocks[2]);
    std::set<uint32_t> expected = lost.survivors;
    expected.merge(entriesOf(store, counted, 0, 11));
    EXPECT_EQ(expected, scan(store).foundAt());
  }
}

// firstBlock was set into the fourth entry of a lost block of six: the
// chain's one block lies across it. The entries before it go on behind it,
// up to the block's count, where the block links to another and three
// different records bear out the entries before; there the one survivor
// behind the chain block is written as the block's. Where the block links
// nowhere, or two records bear it out, what lies behind the chain block is
// carved on its own, and one survivor is too little.
TEST(LinkedBlocks, ABlockTheChainCutGoesOnOnlyWithALinkAndThreeRecords) {
  const struct {
    const char* name;
    size_t records;  // of the three entries before the chain block
    bool links;
    bool goesOn;
  } cases[] = {{"three records, linked", 3, true, true},
               {"two records, linked", 2, true, false},
               {"three records, unlinked", 3, false, false}};
  for (const StoreLayout layout : kLayouts) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(layoutName(layout)) + ", " + c.name);
      StoreBuilder store(layout);
      store.addRecord("first");
      std::vector<uint32_t> records = addRecords(store, 6);
      for (size_t e = c.records; e < records.size(); ++e) {
        if (e != 4) records[e] = 400000 + 1000 * static_cast<uint32_t>(e);
      }
      const uint32_t block = store.appendBlock(0, entriesFor(records));
      const uint32_t next = store.appendBlock(0, entriesFor(addRecords(store, 3), 50011));
      if (c.links) store.setNextBlock(block, next);
      appendZeros(store);
      const uint32_t astray = store.entryOffset(block, 3) + 5;
      store.placeBlock(astray, 0, {});
      store.setFirstBlock(astray);
      std::set<uint32_t> expected = entriesOf(store, block, 0, c.records - 1);
      expected.merge(entriesOf(store, next, 0, 2));
      if (c.goesOn) expected.insert(store.entryOffset(block, 4));
      EXPECT_EQ(expected, scan(store).foundAt());
    }
  }
}

// Four lost blocks linked one to the next: a path long enough to place its
// blocks. Read in bytes no store wrote (random bytes, or entries misread as
// headers), a path's dataOffsets mostly lead into the data file at no
// record, and now and then to a "record" of any length that fits, which
// overlaps others: such a path places nothing. A store's records overlap
// only where damage changed a length, and most of its dataOffsets lead to
// records.
TEST(LinkedBlocks, APathWhoseRecordsOverlapByChancePlacesNothing) {
  const struct {
    const char* name;
    bool overlap;          // two of each block's entries on records that overlap
    bool othersOnRecords;  // the other entries on records of their own
    bool written;
  } cases[] = {
      {"two records apart, the other offsets lead to none", false, false, true},
      {"a record inside another's text, the other offsets lead to none", true, false, false},
      {"a record inside another's text, the other entries on records", true, true, true},
  };
  for (const StoreLayout layout : kLayouts) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(layoutName(layout)) + ", " + c.name);
      StoreBuilder store = storeWithACutChain(layout);
      const LostBlocks lost = appendLostBlocks(store, 4, 0);
      linkOneToTheNext(store, lost.blocks);
      std::set<uint32_t> written;
      for (const uint32_t block : lost.blocks) {
        for (size_t e = 0; e < 12; ++e) {
          const uint32_t offset = c.othersOnRecords
                                      ? store.addRecord("other")
                                      : static_cast<uint32_t>(store.data().size()) - 1;
          store.setDataOffset(block, e, offset);
          if (c.othersOnRecords) written.insert(store.entryOffset(block, e));
        }
        const auto [outer, inner] = c.overlap
                                        ? addRecordHoldingAnother(store)
                                        : std::pair{store.addRecord("one"), store.addRecord("two")};
        store.setDataOffset(block, 6, outer);
        store.setDataOffset(block, 8, inner);
        written.merge(std::set<uint32_t>{store.entryOffset(block, 6), store.entryOffset(block, 8)});
      }
      EXPECT_EQ(c.written ? written : std::set<uint32_t>{}, scan(store).foundAt());
    }
  }
}

// Three lost blocks whose records went with the data file, each first entry
// misread as a header of four entries that links to the next one's (its
// dataOffset the link, its number the count): a path of three. Each
// misread block's second entry reads the text of the lost entry behind as
// a dataOffset that meets a record: records A, B and A again. Two records
// by turns are two, not three, and the short path places nothing.
TEST(LinkedBlocks, APathOfThreeOnTwoRecordsByTurnsPlacesNothing) {
  for (const StoreLayout layout : kLayouts) {
    SCOPED_TRACE(layoutName(layout));
    StoreBuilder store = storeWithACutChain(layout);
    const std::vector<uint32_t> records = addRecordsAtPrintableOffsets(store);
    // The lost blocks lie past the data file's end, so that the links read
    // as dataOffsets meet no record.
    appendStrayBytes(store, store.data().size());
    std::vector<uint32_t> blocks;
    for (uint32_t b = 0; b < 3; ++b) {
      std::vector<std::string> texts(6, "Joanna");
      texts[1] = textReadFromItsSeventhByteAs(layout, records[b % 2]);
      blocks.push_back(store.appendBlock(0, cutEntries(texts)));
      appendStrayBytes(store, 5);
    }
    uint32_t next = 0;
    for (size_t b = blocks.size(); b-- > 0;) next = misreadAsHeader(store, blocks[b], 0, next, 4);
    EXPECT_EQ(std::set<uint32_t>{}, scan(store).foundAt());
  }
}

// A lost chain of three blocks behind a cut data file, each keeping one
// survivor: on three different records, the path places them; on two by
// turns (the first and the third block's survivors share one record), it
// cannot be told from the misreading above, and places nothing.
TEST(LinkedBlocks, APathOfThreeNeedsThreeDifferentRecords) {
  for (const StoreLayout layout : kLayouts) {
    for (const bool byTurns : {false, true}) {
      SCOPED_TRACE(std::string(layoutName(layout)) + (byTurns ? ", two by turns" : ", three"));
      StoreBuilder store = storeWithACutChain(layout);
      const LostBlocks lost = appendLostBlocks(store, 3, 3);
      linkOneToTheNext(store, lost.blocks);
      if (byTurns) {
        const uint32_t shared = store.addRecord("shared");
        store.setDataOffset(lost.blocks[0], 3, shared);
        store.setDataOffset(lost.blocks[2], 5, shared);
      }
      EXPECT_EQ(byTurns ? std::set<uint32_t>{} : lost.survivors, scan(store).foundAt());
    }
  }
}

// The chain's link, damaged, leads one byte into the third entry of a lost
// block of ten, whose entries keep their records: that entry's dataOffset
// reads as a link and its number as a count of six, and the export reads
// six entries out of step there. That link leads the same way into a
// second such block, where the misread header links nowhere: two chain
// blocks read out of step. The first entries of two lost blocks whose
// records went with the data file are misread as headers, one linking to
// the first chain block read out of step, the other to that one; each
// misread block's second entry reads a lost entry's text as a dataOffset
// that meets a record. The chain's headers are no links, those read out of
// step neither: the misread headers make a path of two, which places
// nothing, and the blocks the chain ran into are found (taken for links,
// the four headers placed the misread blocks, and their stretches cut the
// blocks the chain ran into).
TEST(LinkedBlocks, AChainBlockReadOutOfStepIsNoLink) {
  for (const StoreLayout layout : kLayouts) {
    SCOPED_TRACE(layoutName(layout));
    StoreBuilder store(layout);
    store.addRecord("first");
    const uint32_t chain = store.appendBlock(0, entriesFor(addRecords(store, 3)));
    store.linkBlocks({chain});
    const std::vector<uint32_t> metByChance = addRecordsAtPrintableOffsets(store);
    const std::vector<uint32_t> intoRecords = addRecords(store, 10);
    const std::vector<uint32_t> nextRecords = addRecords(store, 10);
    appendStrayBytes(store, store.data().size());
    const uint32_t into = store.appendBlock(0, entriesFor(intoRecords, 60001));
    appendStrayBytes(store, 5);
    const uint32_t next = store.appendBlock(0, entriesFor(nextRecords, 61001));
    appendStrayBytes(store, 5);
    std::vector<uint32_t> misread;
    for (const uint32_t record : metByChance) {
      std::vector<std::string> texts(6, "Joanna");
      texts[1] = textReadFromItsSeventhByteAs(layout, record);
      misread.push_back(store.appendBlock(0, cutEntries(texts)));
      appendStrayBytes(store, 5);
    }
    const uint32_t outOfStep =
        misreadAsHeader(store, into, 2, misreadAsHeader(store, next, 2, 0, 6), 6);
    store.setNextBlock(chain, outOfStep);
    misreadAsHeader(store, misread[1], 0, misreadAsHeader(store, misread[0], 0, outOfStep, 4), 4);
    const Scan found = scan(store);
    EXPECT_EQ(2u, found.report.chainBlocksOutOfStep);
    std::set<uint32_t> expected = entriesOf(store, into, 0, 9);
    expected.erase(store.entryOffset(into, 2));
    expected.merge(entriesOf(store, next, 0, 9));
    EXPECT_EQ(expected, found.foundAt());
  }
}

// Known fault, kept disabled until fixed: behind the chain, zero bytes,
// five stray bytes and three block headers of one entry each, 18 bytes
// apart, that link nowhere. The zero bytes and a stray byte read as a
// header that links nowhere and counts more entries than the index holds
// behind it: a block cut by the index's end. Its one entry takes the count
// of 1 of the header behind for its dataOffset: a "record" at offset 1,
// inside the data file's first one, that checks out as an empty text in a
// store whose chain is too short to show its record habits. That entry is
// written (current layout), a row no store holds; with a one-entry block
// before the headers, three are.
TEST(LinkedBlocks, DISABLED_HeaderCountsReadAsDataOffsetsWriteNothing) {
  for (const StoreLayout layout : kLayouts) {
    for (const bool blockBefore : {false, true}) {
      SCOPED_TRACE(std::string(layoutName(layout)) + (blockBefore ? ", a block before" : ""));
      StoreBuilder store = storeWithACutChain(layout);
      store.index().append(10, '\0');
      appendStrayBytes(store, 5);
      if (blockBefore) store.appendBlock(0, cutEntries({"Jo"}));
      for (uint32_t h = 0; h < 3; ++h) {
        const auto header = static_cast<uint32_t>(store.index().size()) + 1;
        store.placeBlock(header, 0, {});
        store.setEntryCount(header, 1);
      }
      appendRoom(store, 1);
      EXPECT_EQ(std::set<uint32_t>{}, scan(store).foundAt());
    }
  }
}

}  // namespace
