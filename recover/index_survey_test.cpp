#include "recover/index_survey.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "recover/scan_test_support.h"

namespace {

// A chain of three entries: too few to show the store's habits, so the scan
// learns them from the blocks of the index.
void shortChain(StoreBuilder& store) {
  store.chainBlocks({entriesFor(addRecords(store, 3), 1)}, {0});
}

// A text of 20 characters whose 17th reads, from inside the entry, as the
// count of a block header whose entries begin with the next slot.
std::string textCounting(uint32_t entries) {
  return "abcdefghijklmnop" + textReadAs(entries) + "rst";
}

// Behind a chain too short to show the store's habits, the index holds
// other entries. Where they are sound evidence (a block outside the chain
// whose header counts them, all well-formed, on records of their own that
// lie apart) the scan learns the store's habits from them, and lost entries
// without a timestamp are refused; where they are not, nothing is learned
// and those entries are found.
TEST(ScanIndexLearning, OnlySoundBlocksTeachHabits) {
  const struct {
    const char* name;
    void (*lay)(StoreBuilder&, uint32_t firstRecord);
    bool learned;
  } cases[] = {
      {"a block on records of its own",
       [](StoreBuilder& store, uint32_t) {
         shortChain(store);
         store.appendBlock(0, entriesFor(addRecords(store, kHabitEvidence)));
       },
       true},
      // Zero bytes behind the last entry: damage may have begun inside it, so
      // it teaches nothing, and the rest still show that entries are stamped.
      {"a block whose last entry was zero-filled from its timestamp on, before the room "
       "behind it",
       [](StoreBuilder& store, uint32_t) {
         shortChain(store);
         const uint32_t block =
             store.appendBlock(0, entriesFor(addRecords(store, kHabitEvidence + 1)));
         store.zeroEntryFrom(block, kHabitEvidence, kTimestampOffset,
                             store.entrySize() - kTimestampOffset);
         appendRoom(store, 1);
       },
       true},
      // A few entries under a header teach only where the next block's
      // header follows them: text read as a header's count, over entries
      // whose dataOffsets meet records by chance, seldom ends so. Eight
      // are evidence of their own.
      {"short blocks, one behind the other",
       [](StoreBuilder& store, uint32_t) {
         shortChain(store);
         for (size_t b = 0; b < kHabitEvidence / 5 + 2; ++b) {
           store.appendBlock(0, entriesFor(addRecords(store, 5)));
         }
       },
       true},
      {"short blocks, each before room",
       [](StoreBuilder& store, uint32_t) {
         shortChain(store);
         for (size_t b = 0; b < kHabitEvidence / 4 + 1; ++b) {
           store.appendBlock(0, entriesFor(addRecords(store, 5)));
           appendRoom(store, 1);
         }
       },
       false},
      {"blocks of eight, each before room",
       [](StoreBuilder& store, uint32_t) {
         shortChain(store);
         for (size_t b = 0; b < kHabitEvidence / 7 + 1; ++b) {
           store.appendBlock(0, entriesFor(addRecords(store, 8)));
           appendRoom(store, 1);
         }
       },
       true},
      // Any reading across padding reaches the record at 0.
      {"every other entry on the record at 0",
       [](StoreBuilder& store, uint32_t firstRecord) {
         shortChain(store);
         std::vector<uint32_t> records = addRecords(store, kHabitEvidence);
         for (size_t e = 1; e < records.size(); e += 2) records[e] = firstRecord;
         store.appendBlock(0, entriesFor(records));
       },
       false},
      // A store may point many entries at its first record (an empty body):
      // one in three does not stop a block from teaching.
      {"every third entry on the record at 0",
       [](StoreBuilder& store, uint32_t firstRecord) {
         shortChain(store);
         std::vector<uint32_t> records = addRecords(store, kHabitEvidence);
         for (size_t e = 2; e < records.size(); e += 3) records[e] = firstRecord;
         store.appendBlock(0, entriesFor(records));
       },
       true},
      {"every third entry on the record at 0, the rest on one shared record",
       [](StoreBuilder& store, uint32_t firstRecord) {
         shortChain(store);
         std::vector<uint32_t> records(kHabitEvidence, store.addRecord("one conversation"));
         for (size_t e = 2; e < records.size(); e += 3) records[e] = firstRecord;
         store.appendBlock(0, entriesFor(records));
       },
       false},
      {"every entry on one shared record",
       [](StoreBuilder& store, uint32_t) {
         shortChain(store);
         const uint32_t shared = store.addRecord("one conversation");
         store.appendBlock(0, entriesFor(std::vector<uint32_t>(kHabitEvidence, shared)));
       },
       false},
      {"records that overlap: every other one inside the text of the one before",
       [](StoreBuilder& store, uint32_t) {
         shortChain(store);
         const std::string inner = StoreBuilder::rawRecordImage(4, 0, std::string("o\0k\0", 4));
         const std::string text = std::string("x\0", 2) + inner + std::string(1, '\0');
         std::vector<uint32_t> records;
         for (size_t pair = 0; pair < kHabitEvidence / 2 + 1; ++pair) {
           const uint32_t outer = store.addRawRecord(static_cast<uint32_t>(text.size()), 0, text);
           records.push_back(outer);
           records.push_back(outer + kRecordHeaderSize + 2);
         }
         store.appendBlock(0, entriesFor(records));
       },
       false},
      // Learned once, two thirds of the evidence: its entries are not read
      // again as the blocks their texts count.
      {"a block whose texts, read from inside, count more of its entries",
       [](StoreBuilder& store, uint32_t) {
         shortChain(store);
         std::vector<EntrySpec> entries = entriesFor(addRecords(store, 2 * kHabitEvidence / 3));
         for (EntrySpec& entry : entries) entry.text = textCounting(kHabitEvidence / 4);
         store.appendBlock(0, entries);
       },
       false},
      // The chain's entries teach as the chain's alone, half the evidence:
      // the old header does not count them twice.
      {"a chain block moved two entries on, its old header counting what the chain holds",
       [](StoreBuilder& store, uint32_t) {
         const uint32_t block =
             store.chainBlocks({entriesFor(addRecords(store, kHabitEvidence / 2 + 10), 1)}, {0})[0];
         store.moveBlock(block, block + 2 * store.entrySize());
       },
       false},
      // A header read inside the chain is no structure.
      {"entries whose header was lost, right behind a chain block whose last text counts them",
       [](StoreBuilder& store, uint32_t) {
         std::vector<EntrySpec> chain = entriesFor(addRecords(store, 3), 1);
         chain.back().text = textCounting(kHabitEvidence + 1);
         store.chainBlocks({chain}, {0});
         store.appendHeaderlessEntries(entriesFor(addRecords(store, kHabitEvidence + 1)));
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StoreBuilder store(StoreLayout::Current);
    c.lay(store, store.addRecord("first"));
    const std::set<uint32_t> lost = appendLostEntriesBreaking(store, withoutTimestamp);
    const std::set<uint32_t> found = scan(store).foundAt();
    std::set<uint32_t> lostFound;
    for (const uint32_t at : lost) {
      if (found.count(at)) lostFound.insert(at);
    }
    EXPECT_EQ(c.learned ? std::set<uint32_t>{} : lost, lostFound);
  }
}

// Learning from the index stops at four times the evidence a habit needs:
// the rest of the index only repeats what it showed. Behind a chain too
// short to show the store's habits, a lost block of that many entries, and
// one of eight whose third record's reserved bytes are set, where every
// other record keeps them at 0: learned first, that block leaves the store
// without the habit, and its third entry is written; learned from no more,
// it leaves the habit standing, which refuses that entry's record.
TEST(ScanIndexLearning, LearningStopsAtFourTimesTheEvidenceAHabitNeeds) {
  for (const bool breakFirst : {true, false}) {
    SCOPED_TRACE(breakFirst ? "the break first" : "the break past the evidence");
    StoreBuilder store(StoreLayout::Current);
    store.addRecord("first");
    shortChain(store);
    const std::vector<uint32_t> evidence = addRecords(store, kIndexLearningEnough);
    const std::vector<uint32_t> breaking = addRecords(store, 8);
    store.setRecordReserved(breaking[2], 0x5A);
    if (!breakFirst) store.appendBlock(0, entriesFor(evidence));
    const uint32_t block = store.appendBlock(0, entriesFor(breaking, 60001));
    if (breakFirst) store.appendBlock(0, entriesFor(evidence));
    EXPECT_EQ(breakFirst ? 1u : 0u, scan(store).foundAt().count(store.entryOffset(block, 2)));
  }
}

// A crafted index: behind a chain too short to show the store's habits,
// entries every other one of which lies on the record at 0, each text read
// from inside as a header that counts half of them from the next entry on.
// Each such block lies in sound entries and changes record, and only once
// read whole does it show too many entries on the record at 0 to teach:
// half the index again at each header. Blocks refused so are paid for from
// four entries for each the index holds: learning stops at the block that
// finds them spent.
TEST(ScanIndexLearning, BlocksRefusedForTheRecordAt0AreReadAFewTimesTheIndexAtMost) {
  constexpr size_t kEntries = 2000;
  StoreBuilder store(StoreLayout::Current);
  const uint32_t firstRecord = store.addRecord("first");
  shortChain(store);
  std::vector<uint32_t> records;
  for (const uint32_t record : addRecords(store, kEntries / 2)) {
    records.insert(records.end(), {firstRecord, record});
  }
  std::vector<EntrySpec> entries = entriesFor(records);
  for (EntrySpec& entry : entries) entry.text = textCounting(kEntries / 2);
  store.appendHeaderlessEntries(entries);
  const uint64_t indexEntries = store.index().size() / store.entrySize();
  EXPECT_LE(scan(store).report.work.entriesReadToLearn, 5 * indexEntries);
}

// Numbering in turn, learned from a lost block behind a chain too short to
// show it: a lost entry on the first record, numbered in turn between its
// neighbours, is written. A block numbered two apart teaches nothing of it.
TEST(ScanIndexLearning, NumberingInTurnIsLearnedFromABlock) {
  for (const bool inTurn : {true, false}) {
    SCOPED_TRACE(inTurn ? "numbered in turn" : "numbered two apart");
    StoreBuilder store(StoreLayout::Current);
    const uint32_t firstRecord = store.addRecord("first");
    shortChain(store);
    std::vector<EntrySpec> entries = entriesFor(addRecords(store, kInTurnEvidence + 1), 1001);
    for (size_t e = 0; e < entries.size() && !inTurn; ++e) {
      entries[e].entryNumber = 1001 + 2 * static_cast<uint32_t>(e);
    }
    store.appendBlock(0, entries);
    const uint32_t survivor = appendLinkedSurvivorOnTheFirstRecord(store, firstRecord);
    EXPECT_EQ(inTurn ? 1u : 0u, scan(store).foundAt().count(survivor));
  }
}

}  // namespace
