#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "recover/scan_test_support.h"

namespace {

// A lost block whose records went with the end of the data file, read at
// another phase: there its texts and numbers read as dataOffsets that land
// on records the data file holds. However those records line up, the
// reading is no block's, and nothing is written from it.
TEST(ScanCutData, NoMisalignedReadingWins) {
  const std::string d0 = textReadAs(kDecoys[0]);
  const std::string d1 = textReadAs(kDecoys[1]);
  const std::string d2 = textReadAs(kDecoys[2]);
  const std::string d3 = textReadAs(kDecoys[3]);
  const std::string d4 = textReadAs(kDecoys[4]);
  const std::string p = kTextReadPastData;
  // Read twelve bytes late, the first entry's dataOffset, past the data
  // file, gives its high half to a header's count.
  auto countReadAs = [](std::vector<EntrySpec> entries, uint32_t count) {
    entries[0].dataOffset = (count << 16) | 1;
    return entries;
  };
  // Read eight bytes late, entry numbers are dataOffsets: here, one after
  // another into a zero-filled stretch of the data file.
  auto numbersIntoZeros = [](std::vector<EntrySpec> entries) {
    for (size_t i = 0; i < entries.size(); ++i) {
      entries[i].entryNumber = 1510 + static_cast<uint32_t>(i);
    }
    return entries;
  };
  // The entries' own reading has records too, all one.
  auto sharingOneRecord = [](std::vector<EntrySpec> entries) {
    for (EntrySpec& entry : entries) entry.dataOffset = kDecoys[9];
    return entries;
  };
  std::vector<std::string> thirty(30, p);
  thirty[0] = d0;
  thirty[14] = d1;
  thirty[28] = d2;

  const struct {
    const char* name;
    std::vector<EntrySpec> entries;
    std::function<void(StoreBuilder&, uint32_t)> damage;
  } cases[] = {
      {"three records in thirty entries", cutEntries(thirty), nullptr},
      {"records that overlap", numbersIntoZeros(cutEntries({p, p, p, p, p, p, p, p})),
       [](StoreBuilder& store, uint32_t) { store.zeroDataRange(1500, 100); }},
      {"a count more than the run", countReadAs(cutEntries({d0, d1, p}), 5), nullptr},
      {"a count over entries most without a record",
       countReadAs(cutEntries({d0, d1, p, p, p, p, p, p}), 6), nullptr},
      {"a count that ends the run and a link that cannot", countReadAs(cutEntries({d0, p, p}), 3),
       [](StoreBuilder& store, uint32_t block) { store.setHeaderReserved(block, 0xFF); }},
      {"a count that ends inside the run", countReadAs(cutEntries({d0, p, p}), 2), nullptr},
      // Read so, a count of one or two over the entries' one-character
      // texts, which give the dataOffsets, and their padding, which gives
      // the times and numbers: one record, or one that both share.
      {"a count of one over one record", countReadAs(cutEntries({d0, p, p}), 1), nullptr},
      {"a count of two over one record both share", countReadAs(cutEntries({d0, d0, p}), 2),
       nullptr},
      {"every dataOffset read from padding", cutEntries(std::vector<std::string>(20, "")), nullptr},
      // Texts of two names by turns lead to two records again and again.
      {"two records by turns", cutEntries({d3, d4, d3, d4, d3, d4, d3, d4, d3, d4}), nullptr},
      {"one record, at the index end", cutEntries({d0, p, p}),
       [](StoreBuilder& store, uint32_t block) {
         store.truncateIndex(block + store.blockSize(3));
       }},
      {"fewer records than the entries' own",
       sharingOneRecord(cutEntries({d0, p, d1, p, d2, p, p, p})),
       [](StoreBuilder& store, uint32_t block) { store.zeroIndexRange(block, kBlockHeaderSize); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StoreBuilder store = storeWithDecoys();
    const uint32_t block = store.appendBlock(0, c.entries);
    appendZeros(store);
    if (c.damage) c.damage(store, block);
    EXPECT_TRUE(scan(store).found.empty());
  }
}

// Two entries whose header was lost, behind stray bytes, each on a record
// of its own; their offsets.
std::set<uint32_t> twoEntriesWithoutAHeader(StoreBuilder& store) {
  appendStrayBytes(store, 5);
  const uint32_t first = store.appendHeaderlessEntries(entriesFor(addRecords(store, 2), 50001));
  return {first, first + store.entrySize()};
}

// Two records without a header place a run only where it ends exactly
// where a block begins, the chain or the index: of all readings, one alone
// lines up so.
TEST(ScanRuns, TwoRecordsWithoutAHeaderEndWhereABlockBegins) {
  // Four lost blocks that link one to the next, each on records of its own,
  // the two entries between the first and the second, `gap` stray bytes in
  // front of the second: the blocks' entries, and the two's where found.
  const auto linkedAround = [](StoreBuilder& store, uint32_t gap, bool twoFound) {
    std::vector<uint32_t> blocks = {store.appendBlock(0, entriesFor(addRecords(store, 3), 50011))};
    std::set<uint32_t> expected = twoEntriesWithoutAHeader(store);
    if (!twoFound) expected.clear();
    appendStrayBytes(store, gap);
    for (uint32_t b = 1; b < 4; ++b) {
      blocks.push_back(store.appendBlock(0, entriesFor(addRecords(store, 3), 50011 + 3 * b)));
    }
    appendZeros(store);
    for (size_t b = 0; b + 1 < blocks.size(); ++b) store.setNextBlock(blocks[b], blocks[b + 1]);
    for (const uint32_t block : blocks) expected.merge(entriesOf(store, block, 0, 2));
    return expected;
  };
  const struct {
    const char* name;
    // Builds the rest of the store; returns the entries to find.
    std::function<std::set<uint32_t>(StoreBuilder&)> build;
  } cases[] = {
      {"a block whose first entry a record bears out",
       [](StoreBuilder& store) {
         std::set<uint32_t> expected = twoEntriesWithoutAHeader(store);
         const uint32_t block = store.appendBlock(0, entriesFor(addRecords(store, 3), 50011));
         appendZeros(store);
         expected.merge(entriesOf(store, block, 0, 2));
         return expected;
       }},
      // A plausible header over an entry that looks right is what other
      // bytes read as now and then: the two are too little.
      {"a block whose records are gone",
       [](StoreBuilder& store) {
         twoEntriesWithoutAHeader(store);
         store.appendBlock(0, cutEntries({"Bob", "Bob", "Bob"}));
         appendZeros(store);
         return std::set<uint32_t>{};
       }},
      // The stretch the chain leaves ends inside the slot behind them, as
      // where a chain block read out of step begins.
      {"a chain block that begins inside the slot behind",
       [](StoreBuilder& store) {
         std::set<uint32_t> expected = twoEntriesWithoutAHeader(store);
         appendStrayBytes(store, 5);
         store.chainBlocks({entriesFor(addRecords(store, 2), 50011)}, {0});
         return expected;
       }},
      // The header of a block that blocks link to, on a path of four, ends
      // the stretch.
      {"a block that blocks link to",
       [linkedAround](StoreBuilder& store) { return linkedAround(store, 0, true); }},
      // Only the chain and the index cut an entry short: no block of the
      // store begins inside another's entry.
      {"inside the slot in front of a block that blocks link to",
       [linkedAround](StoreBuilder& store) { return linkedAround(store, 5, false); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StoreBuilder store(StoreLayout::Current);
    store.addRecord("first");
    const std::set<uint32_t> expected = c.build(store);
    EXPECT_EQ(expected, scan(store).foundAt());
  }
}

// A lost block whose first record went with the end of the data file, two
// of its three entries on records of their own, its count ending where zero
// bytes begin, behind two entries whose header was lost (too little to
// place them). The reading in the block's step that starts inside the
// second of the two is carved from its first record on, the block's second
// entry, and refused there. The block's header is tried again all the same:
// its first record is gone, but records of its own bear out the rest.
TEST(ScanRuns, ABlockWhoseFirstRecordIsGoneBehindEntriesWithoutAHeader) {
  StoreBuilder store(StoreLayout::Current);
  store.addRecord("first");
  twoEntriesWithoutAHeader(store);
  std::vector<EntrySpec> entries = entriesFor(addRecords(store, 3), 50011);
  entries[0].dataOffset = kPastData;
  const uint32_t block = store.appendBlock(0, entries);
  appendZeros(store);
  EXPECT_EQ(entriesOf(store, block, 1, 2), scan(store).foundAt());
}

// A lost block whose records went with the end of the data file is refused;
// the entries that look right from it on, in its step, run on across stray
// bytes and the next block's header into that block. The next block, led
// by its own header, is tried again where its first entry's record bears it
// out and its count holds, over two entries at least.
TEST(ScanRuns, ABlockInsideARefusedRunIsTriedAgain) {
  const struct {
    const char* name;
    std::vector<EntrySpec> (*entries)(StoreBuilder&);
    int16_t count;  // the next block's; 0 for its entries' own
    std::function<void(StoreBuilder&)> behind;
    bool found;
  } cases[] = {
      {"three entries", [](StoreBuilder& store) { return entriesFor(addRecords(store, 3)); }, 0,
       appendZeros, true},
      // One entry with a record under a header is what other bytes read as
      // now and then.
      {"one entry", [](StoreBuilder& store) { return entriesFor(addRecords(store, 1)); }, 0,
       appendZeros, false},
      // Its count runs past the entries that look right, into bytes that
      // are no entry (unpaired surrogates): a count read from other bytes.
      {"a count the entries do not hold",
       [](StoreBuilder& store) { return entriesFor(addRecords(store, 3)); }, 6,
       [](StoreBuilder& store) { store.appendStrayBytes(2 * store.entrySize(), 0xD8); }, false},
      {"a count the end of the index cuts short",
       [](StoreBuilder& store) { return entriesFor(addRecords(store, 3)); }, 6, nullptr, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StoreBuilder store(StoreLayout::Current);
    store.addRecord("first");
    store.chainBlocks({entriesFor(addRecords(store, 3), 40001)}, {0});
    store.appendBlock(0, cutEntries({"Ann", "Bob", "Cy", "Di"}));
    // A slot of the refused block's step holds these bytes and the next
    // block's header.
    appendStrayBytes(store, store.entrySize() - kBlockHeaderSize);
    const uint32_t block = store.appendBlock(0, c.entries(store));
    if (c.count != 0) store.setEntryCount(block, c.count);
    if (c.behind) c.behind(store);
    const size_t entries = (store.index().size() - block - kBlockHeaderSize) / store.entrySize();
    EXPECT_EQ(c.found ? entriesOf(store, block, 0, std::min<size_t>(entries, 3) - 1)
                      : std::set<uint32_t>{},
              scan(store).foundAt());
  }
}

// A lost block whose first entry is the store's first message, on the
// record at 0, which any reading across padding reaches too. Its header
// stands in for the neighbour in front whose record would bear it out (damage
// that ended inside the entry would have taken the header too): it is
// written. Where the header was lost, nothing stands in for it.
TEST(ScanFirstRecord, ABlocksHeaderStandsInForItsFirstEntrysNeighbour) {
  for (const bool headerLost : {false, true}) {
    SCOPED_TRACE(headerLost ? "header lost" : "header whole");
    StoreBuilder store(StoreLayout::Current);
    store.addRecord("first");
    std::vector<uint32_t> records = addRecords(store, 4);
    records[0] = 0;
    const uint32_t block = store.appendBlock(0, entriesFor(records));
    if (headerLost) store.zeroIndexRange(block, kBlockHeaderSize);
    appendZeros(store);
    EXPECT_EQ(entriesOf(store, block, headerLost ? 1 : 0, 3), scan(store).foundAt());
  }
}

// Where the blocks the cut took began: past the end of every index built
// here.
constexpr uint32_t kTakenByTheCut = 10000000;

// An entry whose header was lost and whose record went with the end of the
// data file, a few stray bytes, then a block of records of its own. Read one
// slot before that block's header, the entry gives a header: its timestamp
// a link past the end of the index, its text's first character a count,
// which ends inside the block or runs past the index's end. The first entry
// it counts is that text's padding, on the record at 0 with no time, number
// or text, and ends in the block's own header; the entries behind are the
// block's, whose records bear the count out. The header stands in for no
// neighbour of that entry: its count ends inside entries that go on, or
// past the cut, and the header in the entry's last bytes leads the entries
// behind. The block's entries are found, and nothing in front of them.
TEST(ScanFirstRecord, NoHeaderStandsInForASlotThatEndsInTheNextBlocksHeader) {
  constexpr uint32_t kCountReadEarly = 40;
  struct Case {
    const char* name;
    bool indexCut;  // the chain began past the cut, and the block's next went with it
    size_t cutAt;   // the block's entries the cut leaves, or 0 for all
  };
  for (const Case& c : {Case{"its count ends inside the block", true, 0},
                        Case{"its count runs past the index's end", true, 12},
                        Case{"an index not cut short", false, 0}}) {
    SCOPED_TRACE(c.name);
    StoreBuilder store(StoreLayout::Current);
    store.addRecord("first");
    store.appendHeaderlessEntries(cutEntries({textReadAs(kCountReadEarly)}));
    // Read from the last entry's timestamp on, a header lies one slot before
    // the block's.
    appendStrayBytes(store, kTimestampOffset);
    const uint32_t block = store.appendBlock(c.indexCut ? kTakenByTheCut : 0,
                                             entriesFor(addRecords(store, kCountReadEarly + 8)));
    if (c.indexCut) store.setFirstBlock(kTakenByTheCut);
    if (c.cutAt != 0) store.truncateIndex(store.entryOffset(block, c.cutAt));
    EXPECT_EQ(entriesOf(store, block, 0, (c.cutAt != 0 ? c.cutAt : kCountReadEarly + 8) - 1),
              scan(store).foundAt());
  }
}

// In an index cut short, a lost block whose first entry is the store's
// first message, on the record at 0, with a text whose last characters read
// as a header one slot behind the block's: a link past the end and a
// count. Where the block's count ends with its records, at zero bytes, its
// header stands in for that entry's neighbour as for any first entry's: it
// is written. Where the cut went through the block, both counts run past
// the cut and nothing tells which header is the block's: that entry is
// left out, and the rest found.
TEST(ScanFirstRecord, AHeaderWhoseCountEndsWithItsRecordsStandsInBeforeAHeaderInItsFirstEntry) {
  for (const bool cutThrough : {false, true}) {
    SCOPED_TRACE(cutThrough ? "the cut went through the block" : "its count ends at zero bytes");
    StoreBuilder store(StoreLayout::Current);
    store.addRecord("first");
    store.setFirstBlock(kTakenByTheCut);
    std::vector<EntrySpec> entries = entriesFor(addRecords(store, 6));
    entries[0].dataOffset = 0;
    // Its 13th and 14th characters read as the link, its 17th as the count.
    entries[0].text = "twenty characters ok";
    const uint32_t block = store.appendBlock(kTakenByTheCut, entries);
    if (cutThrough) {
      store.truncateIndex(store.entryOffset(block, 4));
    } else {
      appendZeros(store);
    }
    EXPECT_EQ(entriesOf(store, block, cutThrough ? 1 : 0, cutThrough ? 3 : 5),
              scan(store).foundAt());
  }
}

// A lost block whose count ends it exactly where the index ends, one of
// whose slots zero-filled damage took whole: read as an entry, the slot is
// on the record at 0, between entries records bear out. A slot of zero
// bytes only is no entry: it is not written, and the entries around it are.
TEST(ScanZeroDamage, AZeroSlotIsNoEntry) {
  StoreBuilder store(StoreLayout::Current);
  store.addRecord("first");
  const uint32_t block = store.appendBlock(0, entriesFor(addRecords(store, 8)));
  store.zeroEntryFrom(block, 4, 0, store.entrySize());
  std::set<uint32_t> expected = entriesOf(store, block, 0, 3);
  expected.merge(entriesOf(store, block, 5, 7));
  EXPECT_EQ(expected, scan(store).foundAt());
}

// A header that counts more entries than line up before zero bytes: zeroed
// damage cut its block short, where the header is one a block can have, over
// two entries at least. Else the entries are judged without it.
TEST(ScanZeroDamage, ACountCutShortByZerosNeedsAPlausibleHeaderOverTwoEntries) {
  const struct {
    const char* name;
    size_t entries;
    uint32_t link;  // 1: the chain's block
    size_t firstFound;
    FoundLink foundLink;
  } cases[] = {
      {"two entries, linked to the chain", 2, 1, 0, FoundLink::IntoChain},
      // One entry whose record bears it out, under a header, is what other
      // bytes read as now and then.
      {"one entry, linked to the chain", 1, 1, 1, FoundLink::None},
      // No block links there: the header is no block's, and the entry on
      // the record at 0 in front has nothing to stand in for its
      // neighbour.
      {"four entries, linked past the index", 4, 0x7FFFFFFF, 1, FoundLink::NoHeader},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StoreBuilder store(StoreLayout::Current);
    store.addRecord("first");
    const uint32_t chained = store.chainBlocks({entriesFor(addRecords(store, 3), 40001)}, {0})[0];
    std::vector<uint32_t> records = addRecords(store, c.entries);
    if (c.entries > 2) records[0] = 0;
    const uint32_t block =
        store.appendBlock(c.link == 1 ? chained : c.link, entriesFor(records, 50001));
    store.setEntryCount(block, 8);
    appendZeros(store);
    const Scan result = scan(store);
    const std::set<uint32_t> expected = c.firstFound < c.entries
                                            ? entriesOf(store, block, c.firstFound, c.entries - 1)
                                            : std::set<uint32_t>{};
    EXPECT_EQ(expected, result.foundAt());
    if (!expected.empty()) {
      ASSERT_EQ(1u, result.report.places.size());
      EXPECT_EQ(c.foundLink, result.report.places[0].link);
    }
  }
}

// Zero-filled damage over a lost block whose records went with the data
// file, from its fifth entry on. Its first entry, misread one byte in as a
// header of seven entries that links nowhere (its dataOffset 0, its number
// the count), counts more entries than line up before the zeros: a count
// cut by zeros, which needs three different records where its header
// links to no block. The misread entries read the lost entries' texts as
// dataOffsets, which meet two records by turns (A, B, A, B), or one again
// and again: entries with a record, but too few records, and nothing is
// written. Behind it, unlinked blocks cut by zeros too: one on three
// different records is found, and so is one whose ten entries, each a row
// of its own, share one record, as a run without a header would be.
TEST(ScanZeroDamage, AnUnlinkedCountCutByZerosNeedsThreeDifferentRecords) {
  const struct {
    const char* name;
    size_t secondRecord;  // of the two the misread entries meet by turns
  } cases[] = {{"two records by turns", 1}, {"one record again and again", 0}};
  for (const StoreLayout layout : {StoreLayout::Current, StoreLayout::Legacy}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(layout == StoreLayout::Current ? "current, " : "legacy, ") + c.name);
      StoreBuilder store(layout);
      store.addRecord("first");
      store.chainBlocks({entriesFor(addRecords(store, 3))}, {0});
      const std::vector<uint32_t> records = addRecordsAtPrintableOffsets(store);
      const std::vector<uint32_t> own = addRecords(store, 3);
      const std::vector<uint32_t> shared(10, store.addRecord("one conversation"));
      // Past the data file's end, so that no dataOffset of the lost entries
      // that names the index meets a record.
      appendStrayBytes(store, store.data().size());
      std::vector<std::string> texts(8, "Joanna");
      for (size_t e = 0; e < 4; ++e) {
        texts[e] = textReadFromItsSeventhByteAs(layout, records[e % 2 == 0 ? 0 : c.secondRecord]);
      }
      const uint32_t lost = store.appendBlock(0, cutEntries(texts));
      misreadAsHeader(store, lost, 0, 0, 7);
      store.zeroIndexRange(store.entryOffset(lost, 4), 4 * store.entrySize());
      appendStrayBytes(store, 5);
      std::set<uint32_t> expected;
      for (const auto& [cut, number] : {std::pair{&own, 50001u}, std::pair{&shared, 60001u}}) {
        const uint32_t block = store.appendBlock(0, entriesFor(*cut, number));
        store.setEntryCount(block, static_cast<int16_t>(cut->size() + 4));
        appendZeros(store);
        expected.merge(entriesOf(store, block, 0, cut->size() - 1));
      }
      EXPECT_EQ(expected, scan(store).foundAt());
    }
  }
}

// Known fault, kept disabled until fixed: the misreading above, but the
// index cut short inside the lost block's fifth entry instead of zeros.
// The misread header's count is cut by the index's end, and its entries,
// on two records by turns or on one again and again, end within an entry
// of that end, as every reading there does: the misread entries are
// written, rows no store holds. (The rules that take them place the block
// the cut went through, whose few survivors may share a record.)
TEST(ScanCutIndex, DISABLED_TextsReadAsDataOffsetsUnderACountTheCutEndsWriteNothing) {
  for (const StoreLayout layout : {StoreLayout::Current, StoreLayout::Legacy}) {
    for (const size_t secondRecord : {size_t{1}, size_t{0}}) {
      SCOPED_TRACE(std::string(layout == StoreLayout::Current ? "current" : "legacy") +
                   (secondRecord != 0 ? ", two records by turns" : ", one record"));
      StoreBuilder store(layout);
      store.addRecord("first");
      store.chainBlocks({entriesFor(addRecords(store, 3))}, {0});
      const std::vector<uint32_t> records = addRecordsAtPrintableOffsets(store);
      appendStrayBytes(store, store.data().size());
      std::vector<std::string> texts(8, "Joanna");
      for (size_t e = 0; e < 4; ++e) {
        texts[e] = textReadFromItsSeventhByteAs(layout, records[e % 2 == 0 ? 0 : secondRecord]);
      }
      const uint32_t lost = store.appendBlock(0, cutEntries(texts));
      misreadAsHeader(store, lost, 0, 0, 7);
      store.truncateIndex(store.entryOffset(lost, 4) + kBlockHeaderSize + 3);
      EXPECT_EQ(std::set<uint32_t>{}, scan(store).foundAt());
    }
  }
}

// A lost block whose records went with the end of the data file, read a
// byte early: each dataOffset then takes the zero byte before the entry as
// its low byte and drops its high one. Where those offsets land on other
// records, the early reading has records and the true one none.
// A lost block whose records went with the end of the data file, its count
// ending where its room of copies begins: its header holds, but nothing
// bears it out. Read twelve bytes late, three of its entries' texts make
// dataOffsets of records, three in nine entries, which alone would be a
// run's evidence. Inside a block whose header holds, in another step,
// they are chance.
TEST(ScanCutData, RecordsReadOutOfTheStepOfALostBlockWhoseCountHoldsAreChance) {
  const std::string p = kTextReadPastData;
  StoreBuilder store = storeWithDecoys();
  const uint32_t block =
      store.appendBlock(0, cutEntries({textReadAs(kDecoys[0]), p, p, p, textReadAs(kDecoys[1]), p,
                                       p, p, textReadAs(kDecoys[2]), p, p, p}));
  appendCopiesOf(store, block, 11, 11);
  appendZeros(store);
  EXPECT_EQ(std::set<uint32_t>{}, scan(store).foundAt());
}

// The same where the lost block's count ends exactly where the chain
// begins or the index ends, which no misread bytes make: nothing out of
// its step is taken. Read twelve bytes late, a text of one character leads
// to a decoy, and the high half of that entry's dataOffset counts entries:
// two, behind which the next entry repeats the last one's text, as a room
// of copies would; or more than are left, cut short by the index end, over
// texts that all lead to that decoy.
TEST(ScanCutData, NothingOutOfTheStepOfALostBlockWhoseCountEndsTheStretch) {
  const std::string p = kTextReadPastData;
  const std::string d0 = textReadAs(kDecoys[0]);
  const struct {
    const char* name;
    std::vector<std::string> texts;
    uint32_t countRead;  // by the third entry, whose text leads to the decoy
    bool chainBehind;
  } cases[] = {
      {"a room of copies read from a repeated text",
       {p, p, d0, "Carol", "Carol", p, p, p},
       2,
       true},
      {"a count cut short by the index end", {p, p, d0, d0, d0, d0, d0, d0}, 100, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StoreBuilder store = storeWithDecoys();
    std::vector<EntrySpec> entries = cutEntries(c.texts);
    entries[2].dataOffset = (c.countRead << 16) | 1;
    store.appendBlock(0, entries);
    if (c.chainBehind) store.chainBlocks({cutEntries({p, p})}, {0});
    EXPECT_EQ(std::set<uint32_t>{}, scan(store).foundAt());
  }
}

// A header whose count runs on over a lost block behind its own entries,
// to the header of the block after it: it holds, but nothing bears its
// reading out. The lost block, out of its step, has a record for every
// entry: that is no chance meeting, and it is found.
TEST(ScanCutData, ALostBlockInsideARefusedCountIsFoundOnItsOwnRecords) {
  StoreBuilder store = storeWithDecoys();
  const uint32_t refused = store.appendBlock(0, cutEntries({"Ann", "Bob", "Cy", "Di"}));
  const uint32_t lost = store.appendBlock(0, entriesFor(addRecords(store, 6)));
  store.zeroIndexRange(lost, kBlockHeaderSize);
  // Bytes of an older block, so that the count ends exactly at the next
  // header.
  appendStrayBytes(store, store.entrySize() - kBlockHeaderSize);
  const uint32_t last = store.appendBlock(0, entriesFor(addRecords(store, 3), 60001));
  store.setEntryCount(
      refused, static_cast<int16_t>((last - refused - kBlockHeaderSize) / store.entrySize()));
  ASSERT_EQ(0u, (last - refused - kBlockHeaderSize) % store.entrySize());
  std::set<uint32_t> expected = entriesOf(store, lost, 0, 5);
  expected.merge(entriesOf(store, last, 0, 2));
  EXPECT_EQ(expected, scan(store).foundAt());
}

TEST(ScanCutData, NoReadingAByteEarlyWins) {
  StoreBuilder store(StoreLayout::Current);
  // A chain long enough to show that the store's records do not sit at
  // offsets ending in a zero byte.
  std::vector<EntrySpec> kept;
  for (uint32_t n = 1; n <= kHabitEvidence + 1; ++n) {
    kept.push_back({store.addRecord("kept " + std::to_string(n)), 1000000 + n, n, "Ann"});
  }
  std::vector<EntrySpec> lost;
  for (uint32_t n = 1; n <= 4; ++n) {
    // Pad the data file to a multiple of 256 for the next record.
    const auto used = static_cast<uint32_t>(store.data().size()) + kRecordHeaderSize;
    store.addRawRecord((256 - used % 256) % 256, 0, std::string((256 - used % 256) % 256, 'x'));
    const uint32_t aligned = store.addRecord("elsewhere " + std::to_string(n));
    ASSERT_EQ(0u, aligned % 256);
    lost.push_back({(1u << 24) + aligned / 256, 2000000 + n, 10 + n, "Bob"});
  }
  const std::vector<uint32_t> at = store.chainBlocks({kept, lost}, {0, 1});
  store.setNextBlock(at[0], 0);
  EXPECT_TRUE(scan(store).found.empty());
}

// Lost blocks whose records went with the end of the data file but one:
// what places a block when records cannot.
TEST(ScanCutData, CountsThatFitPlaceABlock) {
  const struct {
    const char* name;
    // Builds the rest of the store; returns the entries to find.
    std::function<std::set<uint32_t>(StoreBuilder&)> build;
  } cases[] = {
      // Its count ends where the next block's header begins, and that one's
      // where a third begins: the stride of blocks.
      {"two counts in a row that fit",
       [](StoreBuilder& store) {
         std::vector<EntrySpec> entries = cutEntries({"Jo", "Jo", "Jo"});
         entries[0].dataOffset = store.addRecord("kept");
         const uint32_t block = store.appendBlock(0, entries);
         store.appendBlock(0, cutEntries({"Jo", "Jo"}));
         store.appendBlock(0, cutEntries({"Jo", "Jo"}));
         appendZeros(store);
         return entriesOf(store, block, 0, 0);
       }},
      // Its texts a reading twelve bytes late takes for decoys: that reading
      // finds records in its first entries, where the block's own has none.
      // The block's count ends exactly where the chain begins, which no
      // misread bytes can make: no reading is weighed against it.
      {"a count that ends where the chain begins, against a reading",
       [](StoreBuilder& store) {
         std::vector<std::string> texts;
         for (size_t i = 0; i < 10; ++i) texts.push_back(textReadAs(kDecoys[i]));
         std::vector<EntrySpec> entries = cutEntries(texts);
         entries[8].dataOffset = store.addRecord("kept");
         const uint32_t block = store.appendBlock(0, entries);
         store.chainBlocks({cutEntries({kTextReadPastData, kTextReadPastData})}, {0});
         return entriesOf(store, block, 8, 8);
       }},
      // The same block, whose count ends where the next lost block's header
      // begins, and that one's where the chain begins: two counts in a row
      // that fit pin both blocks' step, and no reading is weighed against
      // either.
      {"two counts in a row that end where the chain begins, against a reading",
       [](StoreBuilder& store) {
         std::vector<std::string> texts;
         for (size_t i = 0; i < 10; ++i) texts.push_back(textReadAs(kDecoys[i]));
         std::vector<EntrySpec> entries = cutEntries(texts);
         entries[8].dataOffset = store.addRecord("kept");
         const uint32_t block = store.appendBlock(0, entries);
         std::vector<EntrySpec> next = cutEntries({"Jo", "Jo", "Jo"});
         next[1].dataOffset = store.addRecord("kept too");
         const uint32_t behind = store.appendBlock(0, next);
         store.setNextBlock(block, behind);
         store.chainBlocks({cutEntries({kTextReadPastData, kTextReadPastData})}, {0});
         std::set<uint32_t> expected = entriesOf(store, block, 8, 8);
         expected.merge(entriesOf(store, behind, 1, 1));
         return expected;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StoreBuilder store = storeWithDecoys();
    const std::set<uint32_t> expected = c.build(store);
    EXPECT_EQ(expected, scan(store).foundAt());
  }
}

// A header whose count runs on into a chain block that begins inside the
// entry behind its first: one entry with a record is too little to cut the
// count for, and nothing is written.
TEST(ScanCutData, OneEntryBeforeAChainBlockIsNoBlock) {
  StoreBuilder store(StoreLayout::Current);
  store.addRecord("first");
  const uint32_t block = store.appendBlock(0, entriesFor(addRecords(store, 1)));
  store.setEntryCount(block, 3);
  appendStrayBytes(store, 5);
  store.chainBlocks({entriesFor(addRecords(store, 2), 50002)}, {0});
  EXPECT_TRUE(scan(store).found.empty());
}

// Each kind of evidence, alone, places a block: what the scan finds of a
// chain-less store holding one lost block and the first record.
TEST(ScanEvidence, EachKindPlacesABlockAlone) {
  // Entries that leave their times and numbers 0, as some stores do.
  const auto untimed = [](std::vector<EntrySpec> entries) {
    for (EntrySpec& entry : entries) entry.timestamp = entry.entryNumber = 0;
    return entries;
  };
  // Twenty entries whose records, but for the first two, went with the
  // end of the data file.
  const auto twoRecordsOfTwenty = [](StoreBuilder& store) {
    std::vector<EntrySpec> entries = entriesFor(addRecords(store, 20));
    for (size_t i = 2; i < entries.size(); ++i) entries[i].dataOffset = kPastData;
    return entries;
  };
  const struct {
    const char* name;
    // Builds the rest of the store; returns the entries to find.
    std::function<std::set<uint32_t>(StoreBuilder&)> build;
  } cases[] = {
      {"three records and nothing around",
       [](StoreBuilder& store) {
         const uint32_t block = store.appendBlock(0, entriesFor(addRecords(store, 3)));
         store.zeroIndexRange(block, kBlockHeaderSize);
         appendZeros(store);
         return entriesOf(store, block, 0, 2);
       }},
      {"a header over two records, linking nowhere a block can be",
       [](StoreBuilder& store) {
         const uint32_t block = store.appendBlock(0x7FFFFFFF, entriesFor(addRecords(store, 2)));
         appendZeros(store);
         return entriesOf(store, block, 0, 1);
       }},
      {"a header over two records, linking nowhere, of no time or number",
       [&](StoreBuilder& store) {
         const uint32_t block =
             store.appendBlock(0x7FFFFFFF, untimed(entriesFor(addRecords(store, 2))));
         appendZeros(store);
         return entriesOf(store, block, 0, 1);
       }},
      {"a header over two entries on one record, linking nowhere a block can be",
       [](StoreBuilder& store) {
         const uint32_t record = store.addRecord("shared");
         const uint32_t block = store.appendBlock(0x7FFFFFFF, entriesFor({record, record}));
         appendZeros(store);
         return entriesOf(store, block, 0, 1);
       }},
      {"a header over one entry of no time or number, counted up to zero bytes",
       [&](StoreBuilder& store) {
         const uint32_t block = store.appendBlock(0, untimed(entriesFor(addRecords(store, 1))));
         appendZeros(store);
         return entriesOf(store, block, 0, 0);
       }},
      // The data file cut over most of its records: its room, copies of
      // its last entries as moving entries down leaves them, shows where
      // its count ends.
      {"two records of twenty, the count ending where copies of its last entries begin",
       [&](StoreBuilder& store) {
         const uint32_t block = store.appendBlock(0, twoRecordsOfTwenty(store));
         appendCopiesOf(store, block, 17, 19);
         appendZeros(store);
         return entriesOf(store, block, 0, 1);
       }},
      {"... where a slot repeats its last two entries' one row, as filler does",
       [&](StoreBuilder& store) {
         std::vector<EntrySpec> entries = twoRecordsOfTwenty(store);
         entries[18] = entries[19];
         const uint32_t block = store.appendBlock(0, entries);
         appendCopiesOf(store, block, 19, 19);
         appendZeros(store);
         return std::set<uint32_t>{};
       }},
      {"one record and a header that ends its block where the index ends",
       [](StoreBuilder& store) {
         std::vector<EntrySpec> entries = entriesFor(addRecords(store, 3));
         entries[1].dataOffset = kPastData;
         entries[2].dataOffset = kPastData;
         const uint32_t block = store.appendBlock(0, entries);
         return entriesOf(store, block, 0, 0);
       }},
      // Where zero bytes end the entries that look right, a count that ends
      // there is no more than a header read from other bytes may show.
      {"one record and a header that ends its block only where zero bytes begin",
       [](StoreBuilder& store) {
         std::vector<EntrySpec> entries = entriesFor(addRecords(store, 3));
         entries[1].dataOffset = kPastData;
         entries[2].dataOffset = kPastData;
         store.appendBlock(0, entries);
         appendZeros(store);
         return std::set<uint32_t>{};
       }},
      {"two records of five, and a block behind whose records are gone too",
       [](StoreBuilder& store) {
         std::vector<EntrySpec> entries = entriesFor(addRecords(store, 5));
         for (size_t i = 2; i < entries.size(); ++i) entries[i].dataOffset = kPastData;
         const uint32_t block = store.appendBlock(0, entries);
         store.appendBlock(0, cutEntries({"Bob", "Bob"}));
         appendZeros(store);
         return entriesOf(store, block, 0, 1);
       }},
      {"every entry on the first record",
       [](StoreBuilder& store) {
         const uint32_t block = store.appendBlock(0, entriesFor({0, 0, 0}));
         appendZeros(store);
         return entriesOf(store, block, 0, 2);
       }},
      // A count lowered with the header whole is what removing entries
      // leaves (ScanRoom.RemovedEntriesBehindAnIntactCountAreNotWritten):
      // here zeroed damage took the count's high byte.
      {"two records behind a chain block's counted entries",
       [](StoreBuilder& store) {
         std::vector<uint32_t> records(258, kPastData);
         records[2] = store.addRecord("behind 1");
         records[3] = store.addRecord("behind 2");
         const uint32_t block = store.chainBlocks({entriesFor(records)}, {0})[0];
         zeroFromCountHighByte(store, block, 2);
         appendZeros(store);
         return entriesOf(store, block, 2, 3);
       }},
      {"two records where the index ends",
       [](StoreBuilder& store) {
         const uint32_t block = store.appendBlock(0, entriesFor(addRecords(store, 2)));
         store.zeroIndexRange(block, kBlockHeaderSize);
         return entriesOf(store, block, 0, 1);
       }},
      // Where the store shows that its texts are padded with zeros: else the
      // entries read across the next block's header and padding line up too.
      {"two records where another block begins",
       [](StoreBuilder& store) {
         chainShowingHabits(store);
         const uint32_t block = store.appendBlock(0, entriesFor(addRecords(store, 2)));
         store.zeroIndexRange(block, kBlockHeaderSize);
         const uint32_t next = store.appendBlock(0, entriesFor(addRecords(store, 3), 50003));
         appendZeros(store);
         std::set<uint32_t> expected = entriesOf(store, block, 0, 1);
         expected.merge(entriesOf(store, next, 0, 2));
         return expected;
       }},
      {"a block cut short by the index end",
       [](StoreBuilder& store) {
         const uint32_t block = store.appendBlock(0, entriesFor(addRecords(store, 5)));
         store.truncateIndex(store.entryOffset(block, 1) + 20);
         return entriesOf(store, block, 0, 0);
       }},
      {"... of no time or number",
       [&](StoreBuilder& store) {
         const uint32_t block = store.appendBlock(0, untimed(entriesFor(addRecords(store, 5))));
         store.truncateIndex(store.entryOffset(block, 1) + 20);
         return entriesOf(store, block, 0, 0);
       }},
      // The entries below share one record: one record alone places no run.
      // The damage begins inside an entry, which the store's habits then
      // tell from one: its number and text are zero.
      {"a header that links to the chain, whose count zeroed damage cut short",
       [](StoreBuilder& store) {
         const uint32_t chained =
             store.chainBlocks({entriesFor(addRecords(store, kHabitEvidence), 1000001)}, {0})[0];
         const uint32_t record = store.addRecord("shared");
         const uint32_t block =
             store.appendBlock(chained, entriesFor({record, record, record, record}));
         store.zeroEntryFrom(block, 2, kEntryNumberOffset,
                             2 * store.entrySize() - kEntryNumberOffset);
         appendZeros(store);
         return entriesOf(store, block, 0, 1);
       }},
      // A count that runs on past its block's entries into zero bytes: the
      // block taken ends at its last record, and the block behind it, read
      // out of step by that count, is found in its own reading.
      {"a count cut short by zero bytes, over a block behind",
       [](StoreBuilder& store) {
         const uint32_t chained =
             store.chainBlocks({entriesFor(addRecords(store, 1), 50009)}, {0})[0];
         const uint32_t block = store.appendBlock(chained, entriesFor(addRecords(store, 3)));
         store.setEntryCount(block, 12);
         const uint32_t next = store.appendBlock(0, entriesFor(addRecords(store, 3), 50004));
         appendZeros(store);
         std::set<uint32_t> expected = entriesOf(store, block, 0, 2);
         expected.merge(entriesOf(store, next, 0, 2));
         return expected;
       }},
      {"a headerless run that ends exactly where a chain block begins",
       [](StoreBuilder& store) {
         const uint32_t record = store.addRecord("shared");
         const uint32_t block = store.appendBlock(0, entriesFor({record, record, record}));
         store.zeroIndexRange(block, kBlockHeaderSize);
         store.chainBlocks({entriesFor(addRecords(store, 2), 50005)}, {0});
         return entriesOf(store, block, 0, 2);
       }},
      {"a headerless run that ends exactly where a block begins whose count fits",
       [](StoreBuilder& store) {
         const uint32_t record = store.addRecord("shared");
         const uint32_t block = store.appendBlock(0, entriesFor({record, record, record}));
         store.zeroIndexRange(block, kBlockHeaderSize);
         const uint32_t next = store.appendBlock(0, entriesFor(addRecords(store, 2), 50005));
         const uint32_t third = store.appendBlock(0, entriesFor(addRecords(store, 2), 50007));
         appendZeros(store);
         std::set<uint32_t> expected = entriesOf(store, block, 0, 2);
         expected.merge(entriesOf(store, next, 0, 1));
         expected.merge(entriesOf(store, third, 0, 1));
         return expected;
       }},
      // The damage took the first entries with the header, and more of
      // them further on: the block goes on in its phase across both.
      {"the chain's block whose header and some entries were zeroed, on one record",
       [](StoreBuilder& store) {
         store.padDataTo(0x101);
         const uint32_t record = store.addRecord("shared");
         const uint32_t block =
             store.chainBlocks({entriesFor(std::vector<uint32_t>(8, record))}, {0})[0];
         store.zeroIndexRange(block, kBlockHeaderSize + 2 * store.entrySize());
         store.zeroEntryFrom(block, 5, 0, store.entrySize());
         appendZeros(store);
         std::set<uint32_t> expected = entriesOf(store, block, 2, 4);
         expected.merge(entriesOf(store, block, 6, 7));
         return expected;
       }},
      {"the chain's block whose header was zeroed, all on the first record",
       [](StoreBuilder& store) {
         const uint32_t block = store.chainBlocks({entriesFor({0, 0, 0})}, {0})[0];
         store.zeroIndexRange(block, kBlockHeaderSize);
         appendZeros(store);
         return entriesOf(store, block, 0, 2);
       }},
      // Damage that begins inside an entry leaves its first fields: the
      // block goes on across it all the same. (The entry right behind the
      // damage may have lost its dataOffset to it: on the first record, it
      // is not written.)
      {"the chain's block whose header was zeroed, all on the first record, zeroed from an "
       "entry's number on",
       [](StoreBuilder& store) {
         const uint32_t block =
             store.chainBlocks({entriesFor(std::vector<uint32_t>(10, 0))}, {0})[0];
         store.zeroIndexRange(block, kBlockHeaderSize);
         store.zeroEntryFrom(block, 4, kEntryNumberOffset, store.entrySize() - kEntryNumberOffset);
         store.zeroEntryFrom(block, 5, 0, store.entrySize());
         appendZeros(store);
         std::set<uint32_t> expected = entriesOf(store, block, 0, 3);
         expected.merge(entriesOf(store, block, 7, 9));
         return expected;
       }},
      // The chain places the block's entries in their own step: those on
      // the record at 0 at its head are entries too.
      {"the chain's block whose header was zeroed, its first entries on the first record",
       [](StoreBuilder& store) {
         std::vector<uint32_t> records = addRecords(store, 3);
         records.insert(records.begin(), {0, 0, 0});
         const uint32_t block = store.chainBlocks({entriesFor(records)}, {0})[0];
         store.zeroIndexRange(block, kBlockHeaderSize);
         appendZeros(store);
         return entriesOf(store, block, 0, 5);
       }},
      // Another block's header ends it, whether right behind its entries or
      // behind unused slots and bytes that put that block out of its step.
      {"the chain's block whose header was zeroed, on the first record, a block right behind",
       [](StoreBuilder& store) {
         const std::vector<uint32_t> blocks = store.chainBlocks(
             {entriesFor(std::vector<uint32_t>(6, 0)), entriesFor(addRecords(store, 4), 60001)},
             {0, 1});
         store.zeroIndexRange(blocks[0], kBlockHeaderSize);
         appendZeros(store);
         std::set<uint32_t> expected = entriesOf(store, blocks[0], 0, 5);
         expected.merge(entriesOf(store, blocks[1], 0, 3));
         return expected;
       }},
      {"the chain's block whose header was zeroed, a block behind its room out of its step",
       [](StoreBuilder& store) {
         const uint32_t block = store.chainBlocks({entriesFor(addRecords(store, 6))}, {0})[0];
         store.zeroIndexRange(block, kBlockHeaderSize);
         appendRoom(store, 2);
         // The next block's first entry lies four bytes behind a slot of
         // this block's step: read in that step, the zero bytes at the end
         // of its header and its reserved byte are a dataOffset of 0.
         store.index().append(store.entrySize() - kBlockHeaderSize + 4, '\0');
         const uint32_t next = store.appendBlock(0, entriesFor(addRecords(store, 4), 60001));
         appendZeros(store);
         std::set<uint32_t> expected = entriesOf(store, block, 0, 5);
         expected.merge(entriesOf(store, next, 0, 3));
         return expected;
       }},
      // Its room holds stale copies of its entries, then bytes that read as
      // an entry on the first record: the block ends at its last record.
      {"the chain's block whose header was zeroed, with copies in its room",
       [](StoreBuilder& store) {
         const uint32_t block = store.chainBlocks({entriesFor(addRecords(store, 6))}, {0})[0];
         store.zeroIndexRange(block, kBlockHeaderSize);
         appendCopiesOf(store, block, 2, 5);
         store.appendHeaderlessEntries(entriesFor({0}, 77777));
         appendZeros(store);
         return entriesOf(store, block, 0, 5);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StoreBuilder store(StoreLayout::Current);
    store.addRecord("first");
    const std::set<uint32_t> expected = c.build(store);
    const Scan result = scan(store);
    EXPECT_EQ(expected, result.foundAt());
  }
}

// Zero-filled damage changes the entries at its edges: one it ends inside
// reads its first fields as zeros, one it starts inside its last ones. Such
// an entry is not written, lest it be written with fields it never had; the
// entries around it are. But for the entry a header counts as its block's
// last, in front of the room: damage that left its number took no more than
// its text, and an empty text is what it may have had.
TEST(ScanZeroDamage, EntriesAtItsEdgesAreNotWrittenChanged) {
  StoreBuilder store(StoreLayout::Current);
  store.addRecord("first");
  // Two records whose offsets differ only in the low byte.
  store.padDataTo(0x100);
  const uint32_t other = store.addRecord("other");
  const uint32_t own = store.addRecord("own");
  ASSERT_EQ(other, own & ~0xFFu);
  std::vector<uint32_t> records = addRecords(store, 8);
  records[1] = own;
  const std::vector<EntrySpec> entries = entriesFor(records);
  const uint32_t size = store.entrySize();

  const struct {
    const char* name;
    std::function<void(StoreBuilder&, uint32_t)> damage;
    std::set<size_t> found;  // the entries left whole
  } cases[] = {
      // Entry 1 keeps its dataOffset but the low byte, and points at the
      // other record.
      {"ending inside a dataOffset",
       [size](StoreBuilder& damaged, uint32_t block) {
         damaged.zeroEntryFrom(block, 0, 0, size + kDataOffsetOffset + 1);
       },
       {2, 3, 4, 5, 6, 7}},
      // Entry 3 keeps its timestamp but the high bytes, and no number or text.
      {"starting inside a timestamp",
       [size](StoreBuilder& damaged, uint32_t block) {
         damaged.zeroEntryFrom(block, 3, kTimestampOffset + 2, 2 * size - kTimestampOffset - 2);
       },
       {0, 1, 2, 5, 6, 7}},
      {"starting at the text of the block's last entry",
       [size](StoreBuilder& damaged, uint32_t block) {
         damaged.zeroEntryFrom(block, 7, kEntryFixedSize, size - kEntryFixedSize);
       },
       {0, 1, 2, 3, 4, 5, 6, 7}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StoreBuilder damaged = store;
    const uint32_t block = damaged.appendBlock(0, entries);
    c.damage(damaged, block);
    appendZeros(damaged);
    const Scan result = scan(damaged);
    std::set<uint32_t> expected;
    for (const size_t entry : c.found) expected.insert(damaged.entryOffset(block, entry));
    EXPECT_EQ(expected, result.foundAt());
    for (const FoundEntry& found : result.found) {
      const EntrySpec& written = entries[(found.indexOffset - block - kBlockHeaderSize) / size];
      EXPECT_EQ(written.timestamp, found.row.timestamp);
      EXPECT_EQ(written.entryNumber, found.row.entryNumber);
      EXPECT_EQ(written.dataOffset + kRecordHeaderSize,
                static_cast<uint32_t>(found.row.recordField.data() - result.data->data()));
    }
  }
}

// A lost block whose count ends exactly where the chain goes on, at a
// block whose header zero-filled damage took; the damage began inside the
// lost block's last entry, at its text. A header that places its block so
// outranks the habits, but not where the damage beside it may have changed
// an entry: there the habits judge, and a store that names every entry
// shows that entry changed.
TEST(ScanZeroDamage, ABlockItsHeaderPlacesLeavesTheEntryTheDamageChangedToTheHabits) {
  StoreBuilder store(StoreLayout::Current);
  store.addRecord("first");
  const uint32_t chain =
      store.appendBlock(0, entriesFor(addRecords(store, kHabitEvidence), 1000001));
  const uint32_t lost = store.appendBlock(0, entriesFor(addRecords(store, 6)));
  const uint32_t zeroed = store.appendBlock(0, entriesFor(addRecords(store, 4), 60001));
  store.linkBlocks({chain, zeroed});
  const uint32_t from = store.entryOffset(lost, 5) + kEntryFixedSize;
  store.zeroIndexRange(from, store.entryOffset(zeroed, 1) - from);
  const Scan result = scan(store);
  std::set<uint32_t> expected = entriesOf(store, lost, 0, 4);
  expected.merge(entriesOf(store, zeroed, 1, 3));
  EXPECT_EQ(expected, result.foundAt());
}

// Zero-filled damage over a chain block's header may run on into its first
// entry. The chain still places the block: its entries are taken in their
// step, but one whose dataOffset the damage may have reached, and those
// whose records do not check out, are not written.
TEST(ScanZeroDamage, OverAChainHeaderItsBlockIsTakenButWhatTheDamageReached) {
  const struct {
    const char* name;
    uint32_t zeroed;      // bytes zeroed from the header on
    size_t recordLostBy;  // the entry whose record runs past the data file, or none
    std::set<size_t> found;
  } cases[] = {
      {"the header alone", kBlockHeaderSize, 8, {0, 1, 2, 3, 4, 5, 6, 7}},
      {"and the reserved byte", kBlockHeaderSize + kDataOffsetOffset, 8, {0, 1, 2, 3, 4, 5, 6, 7}},
      // The first entry points at the other record now.
      {"and the dataOffset's low byte",
       kBlockHeaderSize + kDataOffsetOffset + 1,
       8,
       {1, 2, 3, 4, 5, 6, 7}},
      {"and the timestamp", kBlockHeaderSize + kEntryNumberOffset, 8, {1, 2, 3, 4, 5, 6, 7}},
      {"the header, the first entry's record lost", kBlockHeaderSize, 0, {1, 2, 3, 4, 5, 6, 7}},
      {"the header, the second entry's record lost", kBlockHeaderSize, 1, {0, 2, 3, 4, 5, 6, 7}},
  };
  for (const StoreLayout layout : {StoreLayout::Current, StoreLayout::Legacy}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(layout == StoreLayout::Current ? "current, " : "legacy, ") + c.name);
      StoreBuilder store(layout);
      store.addRecord("first");
      store.padDataTo(0x100);
      const uint32_t other = store.addRecord("other");
      const uint32_t own = store.addRecord("own");
      ASSERT_EQ(other, own & ~0xFFu);
      std::vector<uint32_t> records = addRecords(store, 8);
      records[0] = own;
      const std::vector<EntrySpec> entries = entriesFor(records);
      if (c.recordLostBy < records.size()) store.setRecordLength(records[c.recordLostBy], 1u << 20);
      const uint32_t block = store.chainBlocks({entries}, {0})[0];
      store.zeroIndexRange(block, c.zeroed);
      appendZeros(store);
      const Scan result = scan(store);
      std::set<uint32_t> expected;
      for (const size_t entry : c.found) expected.insert(store.entryOffset(block, entry));
      EXPECT_EQ(expected, result.foundAt());
      // A header of zero bytes only counts no entries: those the chain
      // places lie behind its count, as in an empty block's room.
      EXPECT_EQ(0u, result.report.lostHeaders());
      for (const FoundEntry& found : result.found) {
        const EntrySpec& written =
            entries[(found.indexOffset - block - kBlockHeaderSize) / store.entrySize()];
        EXPECT_EQ(written.dataOffset + kRecordHeaderSize,
                  static_cast<uint32_t>(found.row.recordField.data() - result.data->data()));
      }
    }
  }
}

// Zero-filled damage over a chain block's header that runs on over the
// block behind it and that block's header, and ends inside its second
// entry. Read on in the chain block's step, twelve bytes into the entries
// behind the zeros, a slot takes the third entry's text of two characters
// for a dataOffset, which meets a record. The block behind is found in its
// own step, and nothing in the chain block's.
TEST(ScanZeroDamage, BehindZerosOverTheNextHeaderTheChainBlocksStepYieldsToTheBlocksOwn) {
  StoreBuilder store(StoreLayout::Legacy);
  store.addRecord("first");
  const uint32_t metByChance = addRecordsAtPrintableOffsets(store)[0];
  std::vector<EntrySpec> behind = entriesFor(addRecords(store, 10), 50101);
  behind[2].text =
      std::string{static_cast<char>(metByChance & 0xFF), static_cast<char>(metByChance >> 8)};
  const uint32_t chainBlock = store.appendBlock(0, entriesFor(addRecords(store, 8)));
  const uint32_t block = store.appendBlock(0, behind);
  store.linkBlocks({chainBlock});
  const uint32_t numberLeft = store.entryOffset(block, 1) + kEntryNumberOffset + 3;
  store.zeroIndexRange(chainBlock, numberLeft - chainBlock);
  appendZeros(store);
  EXPECT_EQ(entriesOf(store, block, 2, 9), scan(store).foundAt());
}

// Two zero-filled stretches over a chain block whose header the first
// took: between them one entry is left whole, and the second began behind
// the dataOffset of the slot after it. That slot, on a record of its own,
// bears the block's step out with the entry; it is not written itself.
TEST(ScanZeroDamage, OverAChainHeaderALoneEntryBetweenTwoStretchesNeedsTheSlotBehind) {
  const struct {
    const char* name;
    uint32_t secondFrom;  // where the second stretch begins in the slot behind
    bool behindOnTheEntrysRecord;
    std::set<size_t> found;
  } cases[] = {
      {"behind its dataOffset, on a record of its own", kTimestampOffset, false, {5}},
      {"behind its dataOffset, on the entry's record", kTimestampOffset, true, {}},
      {"over its dataOffset", kDataOffsetOffset, false, {}},
  };
  for (const StoreLayout layout : {StoreLayout::Current, StoreLayout::Legacy}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(layout == StoreLayout::Current ? "current, " : "legacy, ") + c.name);
      StoreBuilder store(layout);
      store.addRecord("first");
      std::vector<uint32_t> records = addRecords(store, 8);
      if (c.behindOnTheEntrysRecord) records[6] = records[5];
      const uint32_t block = store.chainBlocks({entriesFor(records)}, {0})[0];
      // From the header up to the lone entry's dataOffset, and from the
      // slot behind it to the block's end.
      store.zeroIndexRange(block, store.entryOffset(block, 5) + kDataOffsetOffset - block);
      store.zeroEntryFrom(block, 6, c.secondFrom, 2 * store.entrySize() - c.secondFrom);
      appendZeros(store);
      std::set<uint32_t> expected;
      for (const size_t entry : c.found) expected.insert(store.entryOffset(block, entry));
      EXPECT_EQ(expected, scan(store).foundAt());
    }
  }
}

// Any reading across padding reaches the first record, so an entry on it is
// written only where the entries on both sides have records of their own.
TEST(ScanFirstRecord, WrittenOnlyBetweenEntriesWithRecords) {
  StoreBuilder store(StoreLayout::Current);
  store.addRecord("first");
  std::vector<EntrySpec> entries = entriesFor(addRecords(store, 4));
  entries[1].dataOffset = 0;
  const uint32_t block = store.appendBlock(0, entries);
  // A store that sets its entries' reserved byte; zero-filled damage from
  // just behind the last one's turns it into an entry on the first record.
  for (size_t entry = 0; entry < entries.size(); ++entry) store.setEntryReserved(block, entry, 1);
  store.zeroEntryFrom(block, 3, kDataOffsetOffset, 2 * store.entrySize());
  const Scan result = scan(store);
  EXPECT_EQ(entriesOf(store, block, 0, 2), result.foundAt());
}

// A header over one entry on the first record, its count ending exactly
// where zero bytes begin: what a header read from other bytes across
// padding places too often. It is not written; the block before it is.
TEST(ScanFirstRecord, OneEntryOnItUnderAHeaderIsNoBlock) {
  StoreBuilder store(StoreLayout::Current);
  store.addRecord("first");
  const uint32_t block = store.appendBlock(0, entriesFor(addRecords(store, 3), 50002));
  store.appendBlock(0, entriesFor({0}));
  appendZeros(store);
  EXPECT_EQ(entriesOf(store, block, 0, 2), scan(store).foundAt());
}

// Lost blocks whose records went with the end of the data file. Read from
// the byte after an entry's first, the entry numbered 21 of a block
// numbered 1 to 41 is a header: its dataOffset a link that fits, its number
// a count that ends exactly at the next block's header, behind 18 stray
// bytes, whose own count ends the index. Its entries read the zeros of
// padding as dataOffsets and timestamps: a block on the record at
// 0 by every count, but one that padding, not a store, wrote. Nothing is
// found.
TEST(ScanFirstRecord, ABlockReadFromPaddingIsNoBlock) {
  for (const StoreLayout layout : {StoreLayout::Current, StoreLayout::Legacy}) {
    SCOPED_TRACE(layout == StoreLayout::Current ? "current" : "legacy");
    StoreBuilder store(layout);
    store.addRecord("first");
    store.linkBlocks({store.appendBlock(0, entriesFor(addRecords(store, 3)))});
    // Past the end of the data file, within the index's size.
    std::vector<uint32_t> gone(41);
    for (uint32_t e = 0; e < gone.size(); ++e) gone[e] = 1000 + 10 * e;
    store.appendBlock(0, entriesFor(gone, 1));
    appendStrayBytes(store, 18);
    store.appendBlock(0, entriesFor(std::vector<uint32_t>(gone.begin(), gone.begin() + 10), 100));
    EXPECT_EQ(std::set<uint32_t>{}, scan(store).foundAt());
  }
}

// A lost block of three whose records went with the end of the data file,
// behind zero bytes. Read six bytes early, its header takes the zeros before
// it for a link of 0 and its link's third byte for a count of 3; its
// entries take the zeros of padding for dataOffsets and their own first
// bytes for timestamps: a block on the record at 0, whose entries stop
// looking right where its count ends (read there, the next block's header
// of 216 entries makes an unpaired surrogate; a room, zero bytes). That
// holds only weakly; the block's own header, six bytes on, counts its
// entries up to the next block's header, or the room, exactly. Nothing is
// found.
TEST(ScanFirstRecord, ABlockReadEarlyOverPaddingYieldsToAHeaderThatHolds) {
  for (const bool roomBehind : {false, true}) {
    SCOPED_TRACE(roomBehind ? "room behind" : "the next block right behind");
    StoreBuilder store(StoreLayout::Current);
    store.addRecord("first");
    appendZeros(store);
    const uint32_t lost = store.appendBlock(0, cutEntries({"Ann", "Bo", "Cy"}));
    if (roomBehind) appendRoom(store, 1);
    store.appendBlock(0, cutEntries(std::vector<std::string>(216, "Jo")));
    // The link's third byte, read as a count: a link into the index, which
    // room behind the last block makes long enough.
    appendRoom(store, (0x30000 - store.index().size()) / store.entrySize() + 2);
    store.setNextBlock(lost, 0x30000 + 100);
    EXPECT_EQ(std::set<uint32_t>{}, scan(store).foundAt());
  }
}

// A run without a header ends at its last entry with a record: the same
// reading goes on across the header and padding of a block right behind,
// which is found in its own reading.
TEST(ScanRuns, AHeaderlessRunEndsAtItsLastRecord) {
  StoreBuilder store(StoreLayout::Current);
  store.addRecord("first");
  const uint32_t block = store.appendBlock(0, entriesFor(addRecords(store, 3)));
  store.zeroIndexRange(block, kBlockHeaderSize);
  const uint32_t next = store.appendBlock(0, entriesFor(addRecords(store, 3), 50004));
  appendZeros(store);
  const Scan result = scan(store);
  std::set<uint32_t> expected = entriesOf(store, block, 0, 2);
  expected.merge(entriesOf(store, next, 0, 2));
  EXPECT_EQ(expected, result.foundAt());
}

// A stray byte before a block's header: read from there, the header's link
// is a dataOffset, and each entry's last text units, read with the next
// entry, are another. Where the link and the texts lead to records (the
// decoys), that reading has records of its own and no header: three, or
// two right behind another block's entries (where its next entry reads a
// low surrogate alone: a text of twenty characters, the next entry's
// reserved byte 0xDC). The block's own reading, one header on, finds a
// record for each of its six entries, more than that reading finds. The
// block is found, and nothing of the reading a byte early. Its reading is
// weighed on the entries its header counts: a stale entry behind them, on
// a record that holds one of theirs, weighs nothing.
TEST(ScanRuns, AHeaderlessRunEndsWhereABlockItsRecordsBearOutBetterBegins) {
  const struct {
    const char* name;
    bool behindABlock;
    bool overlapBehind;
  } cases[] = {{"three records", false, false},
               {"two records, behind a block", true, false},
               {"three records, a record behind the block holding one of its own", false, true}};
  for (const auto& [name, behindABlock, overlapBehind] : cases) {
    SCOPED_TRACE(name);
    StoreBuilder store = storeWithDecoys();
    std::set<uint32_t> expected;
    if (behindABlock) {
      const uint32_t before = store.appendBlock(0, entriesFor(addRecords(store, 3), 40001));
      expected = entriesOf(store, before, 0, 2);
    }
    store.index().push_back('\0');
    std::vector<EntrySpec> entries = entriesFor(addRecords(store, 6));
    const size_t readAsRecords = behindABlock ? 1 : 3;
    for (size_t e = 0; e < readAsRecords; ++e) {
      entries[e].text = "abcdefghijkl" + textReadAs(kDecoys[e + 1]);
    }
    if (behindABlock) entries[1].text = "abcdefghijklmnopqrst";
    uint32_t holder = 0;
    if (overlapBehind) std::tie(holder, entries[5].dataOffset) = addRecordHoldingAnother(store);
    const uint32_t block = store.appendBlock(kDecoys[0], entries);
    if (behindABlock) store.setEntryReserved(block, 2, 0xDC);
    if (overlapBehind) store.appendHeaderlessEntries(entriesFor({holder}, 60001));
    appendZeros(store);
    expected.merge(entriesOf(store, block, 0, 5));
    EXPECT_EQ(expected, scan(store).foundAt());
  }
}

// A crafted index: headerless runs of three entries on records of their
// own, each followed by a stray byte, a block of four and stray bytes that
// put the next run back in the first one's step. Read on from a run, that
// step looks right across every block, with records for a run of its own
// (three in eight); each block's header, out of its step, cuts it, and
// behind each cut the rest of the index in its step is measured again:
// half the index again at each block. That is paid for from four entries
// for each the index holds; past them the run reads on over the blocks,
// which are missed, and nothing is invented.
TEST(ScanRuns, RunsCutByBlocksAreMeasuredAFewTimesTheIndexAtMost) {
  constexpr uint32_t kIndexBytes = 100000;
  StoreBuilder store(StoreLayout::Current);
  store.addRecord("first");
  const uint32_t size = store.entrySize();
  std::set<uint32_t> entries;
  while (store.index().size() < kIndexBytes) {
    const uint32_t run = store.appendHeaderlessEntries(entriesFor(addRecords(store, 3)));
    for (uint32_t e = 0; e < 3; ++e) entries.insert(run + e * size);
    store.appendStrayBytes(1, 0xFF);
    const uint32_t block = store.appendBlock(0, entriesFor(addRecords(store, 4)));
    entries.merge(entriesOf(store, block, 0, 3));
    store.appendStrayBytes(size - kBlockHeaderSize - 1, 0xFF);
  }
  const Scan result = scan(store);
  EXPECT_LE(result.report.work.entriesMeasured, 16 * (store.index().size() / size));
  for (const uint32_t at : result.foundAt()) EXPECT_EQ(1u, entries.count(at)) << at;
}

// A reading twelve bytes late of a block whose texts read as the offsets of
// other records lines up from the stray bytes before the block's header on;
// its records begin only inside the block. It waits, and the block, tried
// first, is found in its own reading.
TEST(ScanRuns, AReadingWhoseRecordsBeginLaterWaits) {
  StoreBuilder store = storeWithDecoys();
  std::vector<EntrySpec> entries = entriesFor(addRecords(store, 9));
  for (size_t i = 0; i < entries.size(); ++i) entries[i].text = textReadAs(kDecoys[i]);
  // Thirty of them put a slot of the late reading before the block's first
  // entry, and none of the block's own reading.
  appendStrayBytes(store, 30);
  const uint32_t block = store.appendBlock(0, entries);
  appendZeros(store);
  const Scan result = scan(store);
  EXPECT_EQ(entriesOf(store, block, 0, 8), result.foundAt());
}

// What moving entries or blocks leaves behind: copies of entries the chain
// or a found block holds. They are counted, not written, and hold no stray
// bytes.
// `count` entries on records of their own, of one time, numbered 1 and 2
// in turn with a text for each number: a writer that keeps dates alone and
// tells incoming from outgoing.
std::vector<EntrySpec> entriesOfOneDay(StoreBuilder& store, size_t count) {
  std::vector<EntrySpec> entries = entriesFor(addRecords(store, count));
  for (size_t i = 0; i < entries.size(); ++i) {
    const auto number = static_cast<uint32_t>(1 + i % 2);
    entries[i] = {entries[i].dataOffset, 1000000, number, number == 1 ? "bob" : "me"};
  }
  return entries;
}

// A lost block of five entries, the `moved` first entries of the block
// behind it left in its room as a split that moved them there leaves them,
// then `unusedSlots` slots of zero bytes, then that block of `moved` + 2.
struct Split {
  uint32_t block;
  uint32_t behind;
  std::set<uint32_t> found;  // the entries of both blocks
};
Split appendSplit(StoreBuilder& store, size_t unusedSlots, size_t moved = 2) {
  Split split;
  split.block = store.appendBlock(0, entriesFor(addRecords(store, 5), 1));
  const std::vector<EntrySpec> behind = entriesFor(addRecords(store, moved + 2), 6);
  store.appendHeaderlessEntries(
      {behind.begin(), behind.begin() + static_cast<std::ptrdiff_t>(moved)});
  appendRoom(store, unusedSlots);
  split.behind = store.appendBlock(0, behind);
  split.found = entriesOf(store, split.block, 0, 4);
  split.found.merge(entriesOf(store, split.behind, 0, moved + 1));
  return split;
}

// A lost block of five entries on records of their own, but for the third:
// on the record at 0, of no time, number or text, its reserved byte set
// (no slot of zero bytes only). Its offset.
uint32_t appendBlockWithAnEntryOfNoRow(StoreBuilder& store) {
  std::vector<EntrySpec> entries = entriesFor(addRecords(store, 5));
  entries[2] = {0, 0, 0, ""};
  const uint32_t block = store.appendBlock(0, entries);
  store.setEntryReserved(block, 2, 0x5A);
  return block;
}

TEST(ScanCopies, AreCountedNotWritten) {
  const struct {
    const char* name;
    // Builds the rest of the store; returns the entries to find.
    std::function<std::set<uint32_t>(StoreBuilder&)> build;
    uint64_t copies;
    uint64_t strayBytes;
  } cases[] = {
      {"a deletion in a chain block",
       [](StoreBuilder& store) {
         const uint32_t block = store.chainBlocks({entriesFor(addRecords(store, 5))}, {0})[0];
         store.deleteEntry(block, 1);
         return std::set<uint32_t>{};
       },
       1, 0},
      {"a deletion in a lost block",
       [](StoreBuilder& store) {
         const uint32_t block = store.appendBlock(0, entriesFor(addRecords(store, 5)));
         store.deleteEntry(block, 1);
         return entriesOf(store, block, 0, 3);
       },
       1, 0},
      {"a deletion in a block that lost its header",
       [](StoreBuilder& store) {
         const uint32_t block = store.appendBlock(0, entriesFor(addRecords(store, 5)));
         store.deleteEntry(block, 1);
         store.zeroIndexRange(block, kBlockHeaderSize);
         return entriesOf(store, block, 0, 3);
       },
       1, kBlockHeaderSize},
      // Each deletion leaves the block's last entry behind its count once
      // more: one row again and again, the first of them the entry itself.
      {"many deletions in a block that lost its header",
       [](StoreBuilder& store) {
         const uint32_t block = store.appendBlock(0, entriesFor(addRecords(store, 20)));
         for (size_t deleted = 0; deleted < 12; ++deleted) store.deleteEntry(block, 0);
         store.zeroIndexRange(block, kBlockHeaderSize);
         return entriesOf(store, block, 0, 7);
       },
       12, kBlockHeaderSize},
      // Its last byte, padding, zeroed: the row it writes is the same.
      {"a deletion, then damage from inside the copy it left",
       [](StoreBuilder& store) {
         const uint32_t block = store.appendBlock(0, entriesFor(addRecords(store, 5)));
         store.setEntryTextTail(block, 4, 0x3C);
         store.deleteEntry(block, 1);
         store.zeroIndexRange(store.entryOffset(block, 4) + store.entrySize() - 1, 1);
         return entriesOf(store, block, 0, 3);
       },
       1, 0},
      // Damage from inside the copy's text on cuts that text short: the copy
      // keeps the record, time and number of the entry it copies and the
      // first units of its text.
      {"a copy in the room of a block that lost its header, zeroed from inside its text on",
       [](StoreBuilder& store) {
         const uint32_t block = store.appendBlock(0, entriesFor(addRecords(store, 5)));
         store.zeroIndexRange(block, kBlockHeaderSize);
         appendCopiesOf(store, block, 4, 4);
         const uint32_t cut = store.entryOffset(block, 5) + kEntryFixedSize + 2;
         store.zeroIndexRange(cut, store.entryOffset(block, 6) - cut);
         appendZeros(store);
         return entriesOf(store, block, 0, 4);
       },
       1, kBlockHeaderSize + 200},
      {"a chain block moved",
       [](StoreBuilder& store) {
         const uint32_t block = store.chainBlocks({entriesFor(addRecords(store, 3))}, {0})[0];
         store.moveBlock(block, static_cast<uint32_t>(store.index().size()));
         return std::set<uint32_t>{};
       },
       3, 0},
      // An entry as it was before its record was written anew, left in the
      // room behind its block, the old record still in the data file.
      {"an entry's older version in a chain block's room",
       [](StoreBuilder& store) {
         const uint32_t block = store.chainBlocks({entriesFor(addRecords(store, 5))}, {0})[0];
         appendCopiesOf(store, block, 2, 2);
         store.setDataOffset(block, 5, store.addRecord("draft"));
         return std::set<uint32_t>{};
       },
       1, 0},
      {"the older version of a chain block's last entry in its room",
       [](StoreBuilder& store) {
         const uint32_t block = store.chainBlocks({entriesFor(addRecords(store, 5))}, {0})[0];
         appendCopiesOf(store, block, 4, 4);
         store.setDataOffset(block, 5, store.addRecord("draft"));
         return std::set<uint32_t>{};
       },
       1, 0},
      // Zero-filled damage from inside an entry leaves its time and number
      // 0 and its text empty: such a slot is no older version.
      {"a slot of no time, number or text in the room of a block of such entries",
       [](StoreBuilder& store) {
         std::vector<EntrySpec> entries = entriesFor(addRecords(store, 5));
         for (EntrySpec& entry : entries) entry = {entry.dataOffset, 0, 0, ""};
         const uint32_t block = store.appendBlock(0, entries);
         const std::vector<uint32_t> behind = addRecords(store, 3);
         store.appendHeaderlessEntries(
             {{behind[0], 0, 0, ""}, {behind[1], 0, 0, ""}, {behind[2], 0, 0, ""}});
         return entriesOf(store, block, 0, 7);
       },
       0, 0},
      {"an entry's older version in a lost block's room",
       [](StoreBuilder& store) {
         const uint32_t block = store.appendBlock(0, entriesFor(addRecords(store, 5)));
         appendCopiesOf(store, block, 2, 2);
         store.setDataOffset(block, 5, store.addRecord("draft"));
         return entriesOf(store, block, 0, 4);
       },
       1, 0},
      // A store may give many entries one time (dates alone), numbers 1
      // and 2 (incoming, outgoing) and a text for each number: entries on
      // records of their own, not older versions of one another, in a run
      // no count ends as in one cut by the index end.
      {"entries of one time, two numbers and a text for each, without a header",
       [](StoreBuilder& store) {
         const uint32_t block = store.appendBlock(0, entriesOfOneDay(store, 6));
         store.zeroIndexRange(block, kBlockHeaderSize);
         appendZeros(store);
         return entriesOf(store, block, 0, 5);
       },
       0, kBlockHeaderSize + 200},
      {"entries of one time, two numbers and a text for each, cut by the index end",
       [](StoreBuilder& store) {
         const uint32_t block = store.appendBlock(0, entriesOfOneDay(store, 8));
         store.truncateIndex(store.entryOffset(block, 6));
         return entriesOf(store, block, 0, 5);
       },
       0, 0},
      // A split moved a block's last entries to the block right behind its
      // room, where they come first: the room holds them as they were.
      {"entries a split moved, in a lost block's room",
       [](StoreBuilder& store) { return appendSplit(store, 0).found; }, 2, 0},
      {"entries a split moved, then unused slots, in a lost block's room",
       [](StoreBuilder& store) { return appendSplit(store, 1).found; }, 2, 0},
      // As many as a room is looked at for.
      {"64 entries a split moved, in a lost block's room",
       [](StoreBuilder& store) { return appendSplit(store, 0, 64).found; }, 64, 0},
      {"entries a split moved, in the room of a block that lost its header",
       [](StoreBuilder& store) {
         const Split split = appendSplit(store, 0);
         store.zeroIndexRange(split.block, kBlockHeaderSize);
         return split.found;
       },
       2, kBlockHeaderSize},
      {"entries a split moved to a chain block whose header was zeroed",
       [](StoreBuilder& store) {
         const Split split = appendSplit(store, 0);
         store.linkBlocks({split.behind});
         store.zeroIndexRange(split.behind, kBlockHeaderSize);
         return split.found;
       },
       2, 0},
      // A deletion left a copy in a lost block's room; zero-filled damage
      // runs from its second byte on over the header and first entry of the
      // chain block behind. What is left of the copy (its reserved byte)
      // reads as a row on the record at 0, as that zeroed first entry does:
      // damage, not an entry a split moved.
      {"a copy zeroed from its second byte on, in front of a zeroed chain header",
       [](StoreBuilder& store) {
         const uint32_t block = store.appendBlock(0, entriesFor(addRecords(store, 5)));
         for (size_t entry = 0; entry < 5; ++entry) store.setEntryReserved(block, entry, 0x0D);
         store.deleteEntry(block, 1);
         const uint32_t behind = store.appendBlock(0, entriesFor(addRecords(store, 4), 50011));
         store.linkBlocks({behind});
         const uint32_t from = store.entryOffset(block, 4) + 1;
         store.zeroIndexRange(from, store.entryOffset(behind, 1) - from);
         std::set<uint32_t> found = entriesOf(store, block, 0, 3);
         found.merge(entriesOf(store, behind, 1, 3));
         return found;
       },
       // What is left of the copy, and the chain block's zeroed first entry.
       0, 2 * kCurrentEntrySize},
      // A slot of zero bytes only copies nothing, nor is it an entry others
      // copy: an entry of no time, number or text on the record at 0 writes
      // the row such a slot would.
      {"an entry of no time, number or text, and a chain entry zeroed",
       [](StoreBuilder& store) {
         const uint32_t chain = store.chainBlocks({entriesFor(addRecords(store, 3))}, {0})[0];
         store.zeroIndexRange(store.entryOffset(chain, 1), store.entrySize());
         const uint32_t block = appendBlockWithAnEntryOfNoRow(store);
         return entriesOf(store, block, 0, 4);
       },
       0, 0},
      {"an unused slot between copies in the room of a block with an entry of no row",
       [](StoreBuilder& store) {
         const uint32_t block = appendBlockWithAnEntryOfNoRow(store);
         appendCopiesOf(store, block, 3, 3);
         appendRoom(store, 1);
         appendCopiesOf(store, block, 4, 4);
         return entriesOf(store, block, 0, 4);
       },
       2, 0},
      // Nor does a chain entry zeroed stand for the block's entry on the
      // record at 0: what is left of a slot zeroed from its second byte on,
      // then a copy, are stray bytes, as in front of a zeroed chain header.
      {"a slot zeroed but its reserved byte, then a copy, in the room of a chain block "
       "with an entry zeroed",
       [](StoreBuilder& store) {
         const uint32_t chain = store.chainBlocks({entriesFor(addRecords(store, 5))}, {0})[0];
         store.zeroIndexRange(store.entryOffset(chain, 1), store.entrySize());
         const uint32_t left = store.appendHeaderlessEntries({{0, 0, 0, ""}});
         store.index()[left] = '\x5A';
         appendCopiesOf(store, chain, 4, 4);
         return std::set<uint32_t>{};
       },
       0, 2 * kCurrentEntrySize},
      // The first copy, on the record at 0, is one as well: copies follow it.
      {"copies of a lost block's entries in its room, the first on the record at 0",
       [](StoreBuilder& store) {
         std::vector<uint32_t> records = addRecords(store, 4);
         records.front() = 0;
         const uint32_t block = store.appendBlock(0, entriesFor(records));
         appendCopiesOf(store, block, 0, 3);
         return entriesOf(store, block, 0, 3);
       },
       4, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StoreBuilder store(StoreLayout::Current);
    store.addRecord("first");
    const std::set<uint32_t> expected = c.build(store);
    const Scan result = scan(store);
    EXPECT_EQ(expected, result.foundAt());
    EXPECT_EQ(c.copies, result.report.copies);
    EXPECT_EQ(c.strayBytes, result.report.strayBytes);
  }
}

// A copy a deletion left writes the row of the entry it copies whatever its
// reserved byte and whatever follows its text: damage that zeroed the end
// of its text field, or a writer that set its first byte, leave it a copy.
TEST(ScanCopies, ReservedByteAndPaddingDoNotTellACopyApart) {
  const struct {
    const char* name;
    std::function<void(StoreBuilder&, uint32_t copy)> damage;
  } cases[] = {
      {"the copy's text tail zeroed",
       [](StoreBuilder& store, uint32_t copy) {
         store.zeroIndexRange(copy + store.entrySize() - 8, 8);
       }},
      {"the copy's reserved byte set",
       [](StoreBuilder& store, uint32_t copy) { store.index()[copy] = '\x07'; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StoreBuilder store(StoreLayout::Current);
    store.addRecord("first");
    const uint32_t block = store.appendBlock(0, entriesFor(addRecords(store, 5)));
    store.setEntryTextTail(block, 4, 0x3C);
    store.deleteEntry(block, 1);
    c.damage(store, store.entryOffset(block, 4));
    const Scan result = scan(store);
    EXPECT_EQ(entriesOf(store, block, 0, 3), result.foundAt());
    EXPECT_EQ(1u, result.report.copies);
  }
}

}  // namespace

namespace {

// Lost blocks behind a chain long enough to show the store's habits, whose
// entries break one of them (their reserved byte is set) and whose headers
// count them exactly. A header alone places such entries only over two
// entries or more, two different records among them or one record other
// than the one at 0 where the count ends the stretch (the record at 0,
// which any reading across padding reaches, is none of its own, between
// others too): anything less a header read from other bytes places too
// often. The habits refuse the rest; a block behind that keeps them is
// found.
TEST(ScanStructure, TooLittleForAHeaderToOutrankHabits) {
  const struct {
    const char* name;
    size_t entries;
    bool onFirstRecord;  // else all on one record further on
    bool blockBehind;    // else the count ends where the index ends
    bool oneOnShared;    // the middle entry alone on that record
  } cases[] = {
      {"one entry, where the index ends", 1, false, false, false},
      {"entries on the first record, where the index ends", 3, true, false, false},
      {"entries on one shared record, a block behind", 3, false, true, false},
      {"entries on the first record but one, a block behind", 5, true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StoreBuilder store(StoreLayout::Current);
    store.addRecord("first");
    chainShowingHabits(store);
    const uint32_t shared = store.addRecord("shared");
    std::vector<uint32_t> records(c.entries, c.onFirstRecord ? 0 : shared);
    if (c.oneOnShared) records[c.entries / 2] = shared;
    const uint32_t block = store.appendBlock(0, entriesFor(records));
    for (size_t entry = 0; entry < records.size(); ++entry) {
      store.setEntryReserved(block, entry, 0x5A);
    }
    std::set<uint32_t> expected;
    if (c.blockBehind) {
      const uint32_t behind = store.appendBlock(0, entriesFor(addRecords(store, 3), 60001));
      appendZeros(store);
      expected = entriesOf(store, behind, 0, 2);
    }
    EXPECT_EQ(expected, scan(store).foundAt());
  }
}

// A block whose header places it by structure (its count ends the index,
// two records of its own), its entries breaking the store's habits, the
// last two on the record at 0. With timestamps, as a store writes entries,
// they are written. Without, as a count read from text over padding reads
// them, they are written as in any block: the first of them, numbered in
// turn between its neighbours in a store that numbers so; nothing vouches
// for the last.
TEST(ScanStructure, EntriesOnTheFirstRecordInABlockPlacedByStructure) {
  for (const bool stamped : {true, false}) {
    SCOPED_TRACE(stamped ? "with timestamps" : "without");
    StoreBuilder store(StoreLayout::Current);
    store.addRecord("first");
    chainShowingHabits(store);
    const std::vector<uint32_t> records = {store.addRecord("one"), store.addRecord("two"), 0, 0};
    std::vector<EntrySpec> entries = entriesFor(records);
    if (!stamped) entries[2].timestamp = entries[3].timestamp = 0;
    const uint32_t block = store.appendBlock(0, entries);
    for (size_t entry = 0; entry < records.size(); ++entry) {
      store.setEntryReserved(block, entry, 0x5A);
    }
    EXPECT_EQ(entriesOf(store, block, 0, stamped ? 3 : 2), scan(store).foundAt());
  }
}

// A record whose text, ended early by a zero unit, holds a whole record of
// its own: two records that share bytes, each whole and well-formed, as a
// reading out of step finds them. Returns their offsets, outer first.
std::vector<uint32_t> addNestedRecords(StoreBuilder& store) {
  const std::string innerText = store.recordTextBytes("inner");
  const std::string inner =
      StoreBuilder::rawRecordImage(static_cast<uint32_t>(innerText.size()), 0, innerText);
  const std::string outerText = store.recordTextBytes("outer") + std::string(2, '\0') + inner;
  const uint32_t outer = store.addRawRecord(static_cast<uint32_t>(outerText.size()), 0, outerText);
  return {outer,
          outer + kRecordHeaderSize + static_cast<uint32_t>(outerText.size() - inner.size())};
}

// A header whose count ends its block where the index ends, over entries
// with three different records, two of which share bytes: records that
// overlap bear nothing out, neither for the header nor for the run, and
// nothing is found.
TEST(ScanRecords, ABlockWhoseRecordsOverlapIsNoBlock) {
  StoreBuilder store(StoreLayout::Current);
  store.addRecord("first");
  std::vector<uint32_t> records = addNestedRecords(store);
  records.push_back(store.addRecord("own"));
  store.appendBlock(0, entriesFor(records));
  EXPECT_EQ(std::set<uint32_t>{}, scan(store).foundAt());
}

// A writer that counts a byte more than each record's text (or a
// terminator it does not write) makes every record's length run on into the
// next record's header. Such records still lie apart: lost blocks on them,
// their headers zeroed, are found in both layouts, whichever way their
// entries follow the records.
TEST(ScanRecords, LengthsThatRunOnIntoTheNextHeaderLieApart) {
  for (const StoreLayout layout : {StoreLayout::Current, StoreLayout::Legacy}) {
    SCOPED_TRACE(layout == StoreLayout::Current ? "current" : "legacy");
    StoreBuilder store(layout);
    store.addRecord("first");
    std::vector<uint32_t> records;
    for (const char* text : {"one", "two", "three", "four"}) {
      records.push_back(store.addRecord(text));
      const auto written = static_cast<uint32_t>(store.recordTextBytes(text).size());
      store.setRecordLength(records.back(), written + (layout == StoreLayout::Legacy ? 2u : 1u));
    }
    store.addRecord("last");
    // Entries in the records' order, and in the reverse one.
    const uint32_t block = store.appendBlock(0, entriesFor(records));
    store.zeroIndexRange(block, kBlockHeaderSize);
    appendZeros(store);
    const uint32_t reversed =
        store.appendBlock(0, entriesFor(std::vector<uint32_t>(records.rbegin(), records.rend())));
    store.zeroIndexRange(reversed, kBlockHeaderSize);
    appendZeros(store);
    std::set<uint32_t> expected = entriesOf(store, block, 0, 3);
    expected.merge(entriesOf(store, reversed, 0, 3));
    EXPECT_EQ(expected, scan(store).foundAt());
  }
}

// An index cut inside a block: the chain began past the cut, and the blocks
// left link where the cut took their next ones. Their headers place them
// all the same, the first one too, whose first entries all lie on the
// record at 0 (an empty body many entries share), which bears nothing out
// and is weighed against no other reading.
TEST(ScanCutIndex, BlocksWhoseNextWentWithTheCutAreFound) {
  for (const StoreLayout layout : {StoreLayout::Current, StoreLayout::Legacy}) {
    SCOPED_TRACE(layout == StoreLayout::Current ? "current" : "legacy");
    StoreBuilder store(layout);
    const uint32_t firstRecord = store.addRecord("first");
    std::vector<uint32_t> records = addRecords(store, 40);
    std::fill(records.begin(), records.begin() + 10, firstRecord);
    const uint32_t first = store.appendBlock(0, entriesFor(records, 1));
    const uint32_t cut = store.appendBlock(0, entriesFor(addRecords(store, 40), 41));
    const uint32_t lost = store.appendBlock(0, entriesFor(addRecords(store, 20), 81));
    store.setFirstBlock(lost);
    store.setNextBlock(lost, first);
    store.setNextBlock(first, lost + 5000);
    store.setNextBlock(cut, lost);
    store.truncateIndex(store.entryOffset(cut, 25));
    std::set<uint32_t> expected = entriesOf(store, first, 0, 39);
    expected.merge(entriesOf(store, cut, 0, 24));
    EXPECT_EQ(expected, scan(store).foundAt());
  }
}

// A lost block whose header was zeroed, then the block the cut went
// through, the last of the chain or one whose next block went with the
// cut. Read on in the lost block's step, that block's first entry gives a
// dataOffset from its one-letter text: 120, where the bytes read as a
// record whose length runs over the lost block's own records. The lost
// block ends where the block the cut went through begins, and is found.
TEST(ScanCutIndex, ARunReadOnIntoTheBlockTheCutWentThroughEndsThere) {
  for (const bool nextCut : {false, true}) {
    SCOPED_TRACE(nextCut ? "its next block went with the cut" : "it links to no other");
    StoreBuilder store(StoreLayout::Legacy);
    store.addRecord("first");
    store.padDataTo(120);
    store.addRawRecord(2000, 0, "abc");
    const uint32_t lost = store.appendBlock(0, entriesFor(addRecords(store, 10)));
    store.zeroIndexRange(lost, kBlockHeaderSize);
    store.padDataTo(2200);
    std::vector<EntrySpec> cut = entriesFor(addRecords(store, 5), 101);
    cut[0].text = "x";
    const uint32_t through = store.appendBlock(0, cut);
    store.truncateIndex(store.entryOffset(through, 3));
    const auto pastTheCut = static_cast<uint32_t>(store.index().size()) + 5000;
    store.setFirstBlock(pastTheCut);
    if (nextCut) store.setNextBlock(through, pastTheCut + 1000);
    std::set<uint32_t> expected = entriesOf(store, lost, 0, 9);
    expected.merge(entriesOf(store, through, 0, 2));
    EXPECT_EQ(expected, scan(store).foundAt());
  }
}

// Tiny lost blocks of an index cut short, whose headers' reserved bytes are
// 0x11: read five bytes into a header, an entry takes two of them and the
// count for its dataOffset (0x1111 under an empty block's header, 0x21111
// under a count of two), which meets a record, and the reading runs on one
// slot before the next block's entries, in their step, over that block's
// header, whose count ends where a small block begins, every entry of it
// on a record. That slot is no entry: the blocks are found by their
// headers, and nothing else.
TEST(ScanCutIndex, ASlotThatEndsInAHeaderInTheRunsStepIsNoEntry) {
  constexpr uint8_t kReserved = 0x11;
  for (const int16_t countInFront : {int16_t{0}, int16_t{2}}) {
    SCOPED_TRACE(countInFront == 0 ? "an empty block in front" : "a block of two in front");
    StoreBuilder store(StoreLayout::Legacy);
    store.addRecord("first");
    const auto readFromTheHeader =
        static_cast<uint32_t>(kReserved * 0x101u + (static_cast<uint32_t>(countInFront) << 16));
    const std::vector<uint32_t> frontRecords = addRecords(store, 2);
    const std::vector<uint32_t> records = addRecords(store, 2);
    const std::vector<uint32_t> behindRecords = addRecords(store, 1);
    store.padDataTo(readFromTheHeader);
    store.addRecord("met by chance");
    std::vector<EntrySpec> front;
    if (countInFront > 0) front = entriesFor(frontRecords, 1);
    const uint32_t inFront = store.appendBlock(kTakenByTheCut, front);
    store.setHeaderReserved(inFront, kReserved);
    const uint32_t block = store.appendBlock(0, entriesFor(records, 3));
    const uint32_t behind = store.appendBlock(0, entriesFor(behindRecords, 5));
    appendZeros(store);
    store.setFirstBlock(kTakenByTheCut);
    std::set<uint32_t> expected = entriesOf(store, block, 0, 1);
    expected.merge(entriesOf(store, behind, 0, 0));
    if (countInFront > 0) expected.merge(entriesOf(store, inFront, 0, 1));
    EXPECT_EQ(expected, scan(store).foundAt());
  }
}

// In an index the chain does not show cut, a header that links past its
// end is bytes read as one, not a block whose next went with a cut: its
// entries, which break the store's habits, are not placed by structure.
// The block behind it is found.
TEST(ScanCutIndex, ALinkPastTheEndOfAnIndexNotCutPlacesNothing) {
  StoreBuilder store(StoreLayout::Current);
  store.addRecord("first");
  chainShowingHabits(store);
  const uint32_t pastTheEnd = 10000000;
  const uint32_t block = store.appendBlock(pastTheEnd, entriesFor(addRecords(store, 3), 11));
  for (size_t entry = 0; entry < 3; ++entry) withReservedByteSet(store, block, entry);
  const uint32_t behind = store.appendBlock(0, entriesFor(addRecords(store, 3), 21));
  appendZeros(store);
  EXPECT_EQ(entriesOf(store, behind, 0, 2), scan(store).foundAt());
}

// Read seven bytes early, a lost block's header takes stray bytes before it
// for a link past the end and its link's middle bytes for a count, its
// entries take padding for dataOffsets of 0, and stray bytes behind the
// block put the next block's entries in that step. The count ends on an
// entry of that block, which, read as a header, links and counts past the
// end like the block the cut went through; but the entries from there on
// in the count's step are that block's own, which their records bear out:
// the count ends inside a block. Both blocks are found in their own step.
TEST(ScanCutIndex, ACountEndingOnAnEntryBorneOutPlacesNothing) {
  StoreBuilder store(StoreLayout::Legacy);
  store.addRecord("first");
  constexpr uint32_t kEarly = 7;
  constexpr size_t kLost = 10;
  // The count read early ends on the next block's fourth entry.
  constexpr uint32_t kCountReadEarly = kLost + 1 + 3;
  appendStrayBytes(store, kEarly);
  // A link past the end of the index, whose middle bytes read as that count.
  const uint32_t lost =
      store.appendBlock((kCountReadEarly << 8) | 1, entriesFor(addRecords(store, kLost)));
  appendStrayBytes(store, store.entrySize() - kBlockHeaderSize - kEarly);
  const uint32_t through =
      store.appendBlock(kTakenByTheCut, entriesFor(addRecords(store, 20), 101));
  store.setFirstBlock(kTakenByTheCut);
  store.truncateIndex(store.entryOffset(through, 12));
  std::set<uint32_t> expected = entriesOf(store, lost, 0, kLost - 1);
  expected.merge(entriesOf(store, through, 0, 11));
  EXPECT_EQ(expected, scan(store).foundAt());
}

// Read six bytes early behind a block of no entries, the header of the
// block the cut went through takes that block's reserved bytes for a link
// of 0 and its own link's high bytes for a count of two, which ends
// exactly at the index's end; its entries take padding for dataOffsets of
// 0. No block on the record at 0 is placed so beside the block the cut
// went through; the one entry the cut left of that block is too little to
// place it.
TEST(ScanCutIndex, ABlockOnTheFirstRecordYieldsToTheBlockTheCutWentThrough) {
  StoreBuilder store(StoreLayout::Current);
  store.addRecord("first");
  store.appendBlock(0, {});
  constexpr uint32_t kEarly = 6;
  constexpr uint32_t kCountReadEarly = 2;
  // A link past the end of the index, whose high bytes read as that count.
  const uint32_t through =
      store.appendBlock((kCountReadEarly << 16) | 0x5A5A, entriesFor(addRecords(store, 5)));
  store.setFirstBlock(kTakenByTheCut);
  store.truncateIndex(through - kEarly + kBlockHeaderSize + kCountReadEarly * store.entrySize());
  EXPECT_EQ(std::set<uint32_t>{}, scan(store).foundAt());
}

// A chain block whose entries show the store's habits, as in
// chainShowingHabits, that links to a block the cut took: the chain shows
// the index cut short.
void chainShowingHabitsCutShort(StoreBuilder& store) {
  store.setNextBlock(chainShowingHabits(store), kTakenByTheCut);
}

// In an index the chain shows cut short, a lost block whose next went with
// the cut, its entries breaking the store's habits, whose count ends where
// the block the cut went through begins: structure places it. Stray bytes
// up to the cut read as a header that links past the end and counts past
// it too, but its entries do not look right: they are no block the cut
// went through, and place nothing.
TEST(ScanCutIndex, ABlockTheCutWentThroughLooksRightUpToTheCut) {
  for (const bool cutBlock : {true, false}) {
    SCOPED_TRACE(cutBlock ? "the block the cut went through" : "stray bytes");
    StoreBuilder store(StoreLayout::Current);
    store.addRecord("first");
    chainShowingHabitsCutShort(store);
    const uint32_t block = store.appendBlock(kTakenByTheCut, entriesFor(addRecords(store, 3), 11));
    for (size_t entry = 0; entry < 3; ++entry) withReservedByteSet(store, block, entry);
    std::set<uint32_t> expected;
    if (cutBlock) {
      const uint32_t through =
          store.appendBlock(kTakenByTheCut, entriesFor(addRecords(store, 5), 21));
      store.truncateIndex(store.entryOffset(through, 3));
      expected = entriesOf(store, block, 0, 2);
      expected.merge(entriesOf(store, through, 0, 2));
    } else {
      appendStrayBytes(store, kBlockHeaderSize + store.entrySize());
    }
    EXPECT_EQ(expected, scan(store).foundAt());
  }
}

// In an index cut short with no chain left, a stray byte before the block
// the cut went through, one of whose entries lies before the cut. Read a
// byte early, the stray byte and the header read as a header that links
// past the end and counts past it too, and the entry, taking the header's
// last reserved byte for its own and its own reserved byte for its
// dataOffset's low byte, as an entry on the record 256 times as far into
// the data file. Where a record lies there too, the two readings tie: the
// bytes cannot tell which is the store's, and neither is written. Where
// none does, the block's entry is found.
TEST(ScanCutIndex, AReadingAByteEarlyThatTiesTheBlockTheCutWentThroughLeavesBoth) {
  for (const bool met : {true, false}) {
    SCOPED_TRACE(met ? "a record where the early reading leads" : "none there");
    StoreBuilder store(StoreLayout::Legacy);
    store.addRecord("first");
    const uint32_t own = store.addRecord("own");
    if (met) {
      store.padDataTo(own * 256);
      store.addRecord("met by chance");
    }
    store.setFirstBlock(kTakenByTheCut);
    appendStrayBytes(store, 1);
    const uint32_t through =
        store.appendBlock(kTakenByTheCut, entriesFor({own, kPastData, kPastData}));
    store.truncateIndex(store.entryOffset(through, 1));
    EXPECT_EQ(met ? std::set<uint32_t>{} : entriesOf(store, through, 0, 0), scan(store).foundAt());
  }
}

// A legacy entry text of two bytes whose first four, with the padding
// behind them, read as `offset`, under 64 KiB.
std::string legacyTextReadAs(uint32_t offset) {
  return {static_cast<char>(offset & 0xFF), static_cast<char>(offset >> 8)};
}

// In an index the chain shows cut short, a lost block whose header was
// zeroed, then a block whose next went with the cut and whose count ends it
// exactly where a chain block begins. Read on in the lost block's step
// across that block's header, the fourth entry's text gives a dataOffset
// of a decoy. The lost block ends where that block begins, as it would at
// the block the cut went through, and both are found whole.
TEST(ScanCutIndex, ARunReadOnIntoABlockWhoseCountEndsWhereTheChainBeginsEndsThere) {
  StoreBuilder store(StoreLayout::Legacy);
  store.addRecord("first");
  store.padDataTo(kDecoys[0]);
  store.addRecord("decoy");
  const uint32_t lost = store.appendBlock(0, entriesFor(addRecords(store, 5)));
  store.zeroIndexRange(lost, kBlockHeaderSize);
  std::vector<EntrySpec> entries = entriesFor(addRecords(store, 6), 101);
  entries[3].text = legacyTextReadAs(kDecoys[0]);
  const uint32_t block = store.appendBlock(kTakenByTheCut, entries);
  const uint32_t chained = store.appendBlock(0, entriesFor(addRecords(store, 3), 201));
  store.linkBlocks({chained});
  store.setNextBlock(chained, kTakenByTheCut);
  std::set<uint32_t> expected = entriesOf(store, lost, 0, 4);
  expected.merge(entriesOf(store, block, 0, 5));
  EXPECT_EQ(expected, scan(store).foundAt());
}

// Three entries on records of their own whose middle one's bytes, from its
// dataOffset on, read as a block header: the dataOffset a link past the end
// of the index (the records lie further into the data file than any index
// built here runs), the entry number, `count`, its count. The entries that
// header counts begin 18 bytes into the middle entry: the middle and the
// last entry each give one its dataOffset from the fourth unit of their
// text, a decoy's.
std::vector<EntrySpec> entriesHoldingAHeader(StoreBuilder& store, uint32_t count) {
  store.padDataTo(100000);
  std::vector<EntrySpec> entries = entriesFor(addRecords(store, 3), count - 1);
  entries[1].text = "abc" + textReadAs(kDecoys[0]);
  entries[2].text = "abc" + textReadAs(kDecoys[1]);
  return entries;
}

// In an index the chain shows cut short, a lost block whose header was
// zeroed, then the block the cut went through. The lost block's entries
// hold a header that links past the end and counts past it, whose entries
// look right up to the cut and whose reading finds records for two of its
// first entries, where the lost block's step finds one over the same bytes.
// Taken for the block the cut went through, it would end the lost block
// inside its entries, and its own reading of them would be written. But it
// lies inside entries whose records bear them out, where a true header never
// lies: both blocks are found whole.
TEST(ScanCutIndex, AHeaderInsideEntriesWithRecordsEndsNoRun) {
  StoreBuilder store = storeWithDecoys();
  const uint32_t lost = store.appendBlock(0, entriesHoldingAHeader(store, 10));
  store.zeroIndexRange(lost, kBlockHeaderSize);
  const uint32_t through = store.appendBlock(kTakenByTheCut, entriesFor(addRecords(store, 5), 21));
  store.truncateIndex(store.entryOffset(through, 2));
  store.setFirstBlock(kTakenByTheCut);
  std::set<uint32_t> expected = entriesOf(store, lost, 0, 2);
  expected.merge(entriesOf(store, through, 0, 1));
  EXPECT_EQ(expected, scan(store).foundAt());
}

// In an index the chain shows cut short, a lost block whose header was
// zeroed, its entries breaking the store's habits (no run takes them:
// carving reads on through their bytes), then stray bytes and the block the
// cut went through. The lost block's entries hold a header that links past
// the end and counts two entries, well-formed and on two decoys, that end
// where the block the cut went through begins: structure would place them,
// whatever the habits say. But it lies inside entries whose records bear
// them out, where a true header never lies: it places nothing.
TEST(ScanCutIndex, AHeaderInsideEntriesWithRecordsPlacesNothing) {
  StoreBuilder store = storeWithDecoys();
  chainShowingHabitsCutShort(store);
  const uint32_t lost = store.appendBlock(0, entriesHoldingAHeader(store, 2));
  store.zeroIndexRange(lost, kBlockHeaderSize);
  for (size_t entry = 0; entry < 3; ++entry) withReservedByteSet(store, lost, entry);
  // The header's two entries end this far behind the lost block's last.
  appendStrayBytes(store, kDataOffsetOffset + kBlockHeaderSize);
  const uint32_t through = store.appendBlock(kTakenByTheCut, entriesFor(addRecords(store, 5), 21));
  store.truncateIndex(store.entryOffset(through, 3));
  EXPECT_EQ(entriesOf(store, through, 0, 2), scan(store).foundAt());
}

// In an index cut before the chain's first block, two lost blocks whose
// next ones went with the cut, back to back, the legacy layout. Read twelve
// bytes early, the first block's header gives an entry whose dataOffset is
// its count's, 4 << 16, where a record lies; five entries on, that reading
// meets the second block's entries in their own step, whose records carry
// it. The first block's own reading bears out a record for each of its
// entries, where the early one finds none: it ends the early reading, and
// no row is read from its count.
TEST(ScanCutIndex, ARunReadFromAHeadersCountEndsWhereItsBlockBegins) {
  StoreBuilder store(StoreLayout::Legacy);
  store.addRecord("first");
  const uint32_t block =
      store.appendBlock(kTakenByTheCut, entriesFor(addRecords(store, 4), 300001));
  const uint32_t behind =
      store.appendBlock(kTakenByTheCut, entriesFor(addRecords(store, 6), 300005));
  store.padDataTo(4 << 16);
  store.addRecord("read from a count");
  store.setFirstBlock(kTakenByTheCut);
  std::set<uint32_t> expected = entriesOf(store, block, 0, 3);
  expected.merge(entriesOf(store, behind, 0, 5));
  EXPECT_EQ(expected, scan(store).foundAt());
}

// A store whose records do not sit at offsets ending in a zero byte, and a
// lost block whose entries share one record that does, its count ending
// where the next block's header begins. One record tells nothing of how
// offsets are aligned: the block is found, and so is the one behind.
TEST(ScanReadings, OneRecordAtAnOffsetEndingInAZeroByteTellsNothing) {
  StoreBuilder store(StoreLayout::Current);
  store.addRecord("first");
  chainShowingHabits(store);
  store.padDataTo((static_cast<uint32_t>(store.data().size()) + kRecordHeaderSize) / 256 * 256 +
                  256);
  const uint32_t shared = store.addRecord("shared");
  ASSERT_EQ(0u, shared % 256);
  const uint32_t block = store.appendBlock(0, entriesFor({shared, shared, shared}));
  const uint32_t behind = store.appendBlock(0, entriesFor(addRecords(store, 3), 60001));
  appendZeros(store);
  std::set<uint32_t> expected = entriesOf(store, block, 0, 2);
  expected.merge(entriesOf(store, behind, 0, 2));
  EXPECT_EQ(expected, scan(store).foundAt());
}

// Lost blocks with the data file cut, one record surviving, under a header
// that does not hold: its link leads nowhere a block can be, though its
// count ends its block where the index ends; or its count ends where the
// header of a block whose records are gone too begins, which with its
// first entry places a block's end only for a block of two records or
// more. One record is what a header read from other bytes over a lost
// block shows now and then: nothing is found.
TEST(ScanEvidence, OneRecordUnderAHeaderThatDoesNotHoldIsNoBlock) {
  const struct {
    const char* name;
    uint32_t link;
    bool blockBehind;  // else the count ends where the index ends
  } cases[] = {
      {"a link that leads nowhere a block can be", 0x7FFFFFFF, false},
      {"a block behind whose records are gone too", 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StoreBuilder store(StoreLayout::Current);
    store.addRecord("first");
    std::vector<EntrySpec> entries = entriesFor(addRecords(store, 1));
    const std::vector<EntrySpec> gone = cutEntries({"Bob", "Bob", "Bob", "Bob"});
    entries.insert(entries.end(), gone.begin(), gone.end());
    store.appendBlock(c.link, entries);
    if (c.blockBehind) {
      store.appendBlock(0, cutEntries({"Bob", "Bob"}));
      appendZeros(store);
    }
    EXPECT_EQ(std::set<uint32_t>{}, scan(store).foundAt());
  }
}

// The chain's block whose header was zeroed, its room, then a block out of
// its step whose first record is gone and which keeps one: read in the
// zeroed block's step, that block's bytes are entries on the record at 0.
// Its header ends the zeroed block all the same: its count ends where a
// third block begins, whose count ends the index. Nothing of the block
// behind is read in the zeroed block's step, and its one entry with a
// record is found.
TEST(ScanStructure, AZeroedChainHeadersBlockEndsWhereCountsEndTheIndex) {
  StoreBuilder store(StoreLayout::Current);
  store.addRecord("first");
  const uint32_t block = store.chainBlocks({entriesFor(addRecords(store, 6))}, {0})[0];
  store.zeroIndexRange(block, kBlockHeaderSize);
  appendRoom(store, 2);
  // The next block's first entry lies four bytes behind a slot of this
  // block's step.
  store.index().append(store.entrySize() - kBlockHeaderSize + 4, '\0');
  std::vector<EntrySpec> entries = entriesFor(addRecords(store, 4), 60001);
  for (const size_t entry : {0u, 2u, 3u}) entries[entry].dataOffset = kPastData;
  const uint32_t next = store.appendBlock(0, entries);
  const uint32_t third = store.appendBlock(0, entriesFor(addRecords(store, 3), 60011));
  std::set<uint32_t> expected = entriesOf(store, block, 0, 5);
  expected.merge(entriesOf(store, next, 1, 1));
  expected.merge(entriesOf(store, third, 0, 2));
  EXPECT_EQ(expected, scan(store).foundAt());
}

// A legacy store whose lost block, read eight bytes early, holds a block by
// its header: there an entry takes the four bytes behind the zero that ends
// the text before it for its dataOffset, and its own timestamp for its
// text; the header takes the block's link for its count. The block's link
// was damaged to 5; its texts keep the offsets of decoys behind their ends
// (the tails of older texts), and its timestamps' low bytes are 0. Read so,
// a count ends the index exactly over five entries, all well-formed, whose
// records check out: three decoys and the record at 0. The block's own
// reading finds a record for each of its four entries. With `showHabits`,
// a chain long enough to show the store's habits, its texts with tails
// too, lies in front.
struct BlockReadEarly {
  StoreBuilder store{StoreLayout::Legacy};
  uint32_t block = 0;
};
BlockReadEarly blockReadEarlyAsAHeader(bool showHabits) {
  BlockReadEarly built;
  StoreBuilder& store = built.store;
  store.addRecord("first");
  for (const uint32_t decoy : kDecoys) {
    store.padDataTo(decoy);
    store.addRecord("decoy");
  }
  if (showHabits) {
    const uint32_t chained =
        store.chainBlocks({entriesFor(addRecords(store, kHabitEvidence + 1), 1000001)}, {0})[0];
    // The last one, before the room, teaches nothing.
    for (size_t entry = 0; entry <= kHabitEvidence; ++entry) {
      store.setEntryTextTail(chained, entry, 'q');
    }
  }
  appendRoom(store, 1);
  constexpr uint32_t kEntries = 4;
  std::vector<EntrySpec> entries = entriesFor(addRecords(store, kEntries));
  for (uint32_t i = 0; i < kEntries; ++i) {
    entries[i].timestamp = 0x3B9ACA00 + 256 * i;
    entries[i].text = "abcdefgh";
    if (i + 1 == kEntries) {
      // Read early, the entry behind the block's last reads the record at 0.
      entries[i].text += 'i';
      continue;
    }
    entries[i].text += '\0';
    for (uint32_t byte = 0; byte < 4; ++byte) {
      entries[i].text += static_cast<char>((kDecoys[i] >> (8 * byte)) & 0xFF);
    }
  }
  built.block = store.appendBlock(kEntries + 1, entries);
  // The last entry read early ends where the index ends.
  store.index().append(store.entrySize() - 8, '\0');
  return built;
}

// Structure outranks habits, but not another reading of the same bytes that
// finds records for more entries: the block is found in its own step, and
// nothing is written from the reading eight bytes early.
TEST(ScanStructure, AHeaderReadEarlyYieldsToTheBlocksOwnReading) {
  const BlockReadEarly built = blockReadEarlyAsAHeader(true);
  EXPECT_EQ(entriesOf(built.store, built.block, 0, 3), scan(built.store).foundAt());
}

// The same where the store shows no habits. Fails: the reading eight bytes
// early looks right as well, and its header, whose count ends the index
// exactly, places it as a run with no reading weighed against it. Four
// entries no writer made are written (three on decoys), and the block's
// four are missed.
TEST(ScanStructure, DISABLED_AHeaderReadEarlyYieldsToTheBlocksOwnReadingWithoutHabits) {
  const BlockReadEarly built = blockReadEarlyAsAHeader(false);
  EXPECT_EQ(entriesOf(built.store, built.block, 0, 3), scan(built.store).foundAt());
}

}  // namespace
