#include "recover/habits.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "recover/scan_test_support.h"

namespace {

// A chain of three entries that keep every habit teaches none: the lost
// entries behind it that break one are found all the same.
TEST(ScanHabits, AFewEntriesTeachNone) {
  const struct {
    const char* name;
    // Makes the lost entries, or their block, break the habit.
    std::function<void(StoreBuilder&, std::vector<EntrySpec>&)> beforeBuilding;
    std::function<void(StoreBuilder&, uint32_t)> afterBuilding;
  } cases[] = {
      {"reserved bytes set", nullptr,
       [](StoreBuilder& store, uint32_t block) {
         for (size_t entry = 0; entry < 3; ++entry) store.setEntryReserved(block, entry, 0x5A);
       }},
      {"texts followed by other bytes",
       [](StoreBuilder&, std::vector<EntrySpec>& lost) {
         for (EntrySpec& entry : lost) entry.text = std::string("Bo\0b", 4);
       },
       nullptr},
      {"empty texts",
       [](StoreBuilder&, std::vector<EntrySpec>& lost) {
         for (EntrySpec& entry : lost) entry.text.clear();
       },
       nullptr},
      {"no timestamps",
       [](StoreBuilder&, std::vector<EntrySpec>& lost) {
         for (EntrySpec& entry : lost) entry.timestamp = 0;
       },
       nullptr},
      {"no entry numbers",
       [](StoreBuilder&, std::vector<EntrySpec>& lost) {
         for (EntrySpec& entry : lost) entry.entryNumber = 0;
       },
       nullptr},
      {"a tab in a text",
       [](StoreBuilder&, std::vector<EntrySpec>& lost) {
         for (EntrySpec& entry : lost) entry.text = "B\tob";
       },
       nullptr},
      {"records' reserved bytes set",
       [](StoreBuilder& store, std::vector<EntrySpec>& lost) {
         for (const EntrySpec& entry : lost) store.setRecordReserved(entry.dataOffset, 0xFF);
       },
       nullptr},
      {"record texts that end early",
       [](StoreBuilder& store, std::vector<EntrySpec>& lost) {
         for (EntrySpec& entry : lost) {
           entry.dataOffset = store.addRecord(std::string("ok\0ay", 5));
         }
       },
       nullptr},
      {"a control character in a record",
       [](StoreBuilder& store, std::vector<EntrySpec>& lost) {
         for (EntrySpec& entry : lost) entry.dataOffset = store.addRecord("ok\x01");
       },
       nullptr},
      {"records at offsets that end in a zero byte",
       [](StoreBuilder& store, std::vector<EntrySpec>& lost) {
         for (EntrySpec& entry : lost) {
           store.padDataTo((static_cast<uint32_t>(store.data().size()) / 256 + 1) * 256);
           entry.dataOffset = store.addRecord("aligned");
         }
       },
       // The first entry's reserved byte tells that the damage over the
       // header did not reach its dataOffset.
       [](StoreBuilder& store, uint32_t block) { store.setEntryReserved(block, 0, 1); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StoreBuilder store(StoreLayout::Current);
    store.addRecord("first");
    const std::vector<EntrySpec> kept = entriesFor(addRecords(store, 3), 1);
    std::vector<EntrySpec> lost = entriesFor(addRecords(store, 3), 11);
    if (c.beforeBuilding) c.beforeBuilding(store, lost);
    const std::vector<uint32_t> at = store.chainBlocks({kept, lost}, {0, 1});
    // Zero-filled damage over the second block's header ends the chain, and
    // leaves nothing the index could teach habits by.
    store.zeroIndexRange(at[1], kBlockHeaderSize);
    if (c.afterBuilding) c.afterBuilding(store, at[1]);
    EXPECT_EQ(entriesOf(store, at[1], 0, 2), scan(store).foundAt());
  }
}

// Where the store shows its habits, from its chain or, without one, from the
// blocks of its index, they refuse a reading twelve bytes late of a lost
// block whose records went with the end of the data file: its texts read as
// the offsets of other records, but its "entries" have no timestamp, number
// or text, and stray bytes after their texts' end.
TEST(ScanHabits, LearnedHabitsRefuseAMisreading) {
  for (const bool chain : {true, false}) {
    SCOPED_TRACE(chain ? "habits learned from the chain" : "habits learned from the index");
    StoreBuilder store = storeWithDecoys();
    std::set<uint32_t> expected;
    if (chain) {
      chainShowingHabits(store);
    } else {
      const std::vector<uint32_t> at =
          store.chainBlocks({entriesFor(addRecords(store, kHabitEvidence))}, {0});
      store.setFirstBlock(0);
      expected = entriesOf(store, at[0], 0, kHabitEvidence - 1);
    }
    std::vector<std::string> texts;
    for (size_t i = 0; i < 4; ++i) texts.push_back(textReadAs(kDecoys[i]));
    store.appendBlock(0, cutEntries(texts));
    appendZeros(store);
    EXPECT_EQ(expected, scan(store).foundAt());
  }
}

// Behind a chain that shows the store's habits, a lost block whose header
// was zeroed: four entries on four records of their own, which place a
// run by themselves (an empty text before zero bytes may be damage: four,
// so that three are left where the last is dropped). Where its entries
// break one habit the chain showed, and nothing but their records places
// them, they are refused; a tab in a
// record text breaks none (tab and line breaks are always allowed there).
TEST(ScanHabits, EachLearnedHabitAloneRefusesARun) {
  const struct {
    const char* name;
    std::function<void(StoreBuilder&, std::vector<EntrySpec>&)> beforeBuilding;
    std::function<void(StoreBuilder&, uint32_t)> afterBuilding;
    bool found;
  } cases[] = {
      {"reserved bytes set", nullptr,
       [](StoreBuilder& store, uint32_t block) {
         for (size_t entry = 0; entry < 4; ++entry) store.setEntryReserved(block, entry, 0x5A);
       },
       false},
      {"texts followed by other bytes", nullptr,
       [](StoreBuilder& store, uint32_t block) {
         for (size_t entry = 0; entry < 4; ++entry) store.setEntryTextTail(block, entry, 'q');
       },
       false},
      {"no timestamps",
       [](StoreBuilder&, std::vector<EntrySpec>& lost) {
         for (EntrySpec& entry : lost) entry.timestamp = 0;
       },
       nullptr, false},
      {"no entry numbers",
       [](StoreBuilder&, std::vector<EntrySpec>& lost) {
         for (EntrySpec& entry : lost) entry.entryNumber = 0;
       },
       nullptr, false},
      {"empty texts",
       [](StoreBuilder&, std::vector<EntrySpec>& lost) {
         for (EntrySpec& entry : lost) entry.text.clear();
       },
       nullptr, false},
      {"a tab in an entry text",
       [](StoreBuilder&, std::vector<EntrySpec>& lost) {
         for (EntrySpec& entry : lost) entry.text = "B\tob";
       },
       nullptr, false},
      {"records' reserved bytes set",
       [](StoreBuilder& store, std::vector<EntrySpec>& lost) {
         for (const EntrySpec& entry : lost) store.setRecordReserved(entry.dataOffset, 0xFF);
       },
       nullptr, false},
      {"record texts that end early",
       [](StoreBuilder& store, std::vector<EntrySpec>& lost) {
         for (EntrySpec& entry : lost) entry.dataOffset = store.addRecord(std::string("ok\0ay", 5));
       },
       nullptr, false},
      {"a control character in a record",
       [](StoreBuilder& store, std::vector<EntrySpec>& lost) {
         for (EntrySpec& entry : lost) entry.dataOffset = store.addRecord("ok\x01");
       },
       nullptr, false},
      {"a tab in a record, which the chain's records never hold",
       [](StoreBuilder& store, std::vector<EntrySpec>& lost) {
         for (EntrySpec& entry : lost) entry.dataOffset = store.addRecord("ok\tay");
       },
       nullptr, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StoreBuilder store(StoreLayout::Current);
    store.addRecord("first");
    chainShowingHabits(store);
    std::vector<EntrySpec> lost = entriesFor(addRecords(store, 4), 11);
    if (c.beforeBuilding) c.beforeBuilding(store, lost);
    const uint32_t block = store.appendBlock(0, lost);
    store.zeroIndexRange(block, kBlockHeaderSize);
    if (c.afterBuilding) c.afterBuilding(store, block);
    appendZeros(store);
    EXPECT_EQ(c.found ? entriesOf(store, block, 0, 3) : std::set<uint32_t>{},
              scan(store).foundAt());
  }
}

// A chain whose entries keep every habit, enough of them with three to
// spare, with one entry damaged in a way the export passes over:
// zero-filled, or without a timestamp and with half a surrogate pair in its
// text or in its record's. The damaged entry teaches nothing (nor do the
// zero-filled one's neighbours, whose edges the damage may have changed):
// the chain still shows that its entries are stamped, and lost entries
// without a timestamp are refused.
TEST(ScanHabits, DamagedChainEntriesTeachNothing) {
  const struct {
    const char* name;
    void (*damage)(StoreBuilder&, uint32_t block, size_t entry);
  } cases[] = {
      {"zero-filled",
       [](StoreBuilder& store, uint32_t block, size_t entry) {
         store.zeroEntryFrom(block, entry, 0, store.entrySize());
       }},
      {"half a pair in its text",
       [](StoreBuilder& store, uint32_t block, size_t entry) {
         withoutTimestamp(store, block, entry);
         store.index().replace(store.entryOffset(block, entry) + kEntryFixedSize, 2,
                               std::string("\x00\xD8", 2));
       }},
      {"half a pair in its record's text",
       [](StoreBuilder& store, uint32_t block, size_t entry) {
         withoutTimestamp(store, block, entry);
         const std::string text("o\0k\0\x00\xD8", 6);
         store.setDataOffset(block, entry,
                             store.addRawRecord(static_cast<uint32_t>(text.size()), 0, text));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StoreBuilder store(StoreLayout::Current);
    store.addRecord("first");
    const std::vector<uint32_t> at =
        store.chainBlocks({entriesFor(addRecords(store, kHabitEvidence + 3), 1000001)}, {0});
    c.damage(store, at[0], 100);
    appendLostEntriesBreaking(store, withoutTimestamp);
    EXPECT_EQ(std::set<uint32_t>{}, scan(store).foundAt());
  }
}

// A chain block read a byte late, behind a chain whose entries show the
// store's habits: each of its "entries" starts with a byte that is not 0
// and points at the first record. Misread bytes teach nothing: the store
// still keeps its reserved bytes at 0, and lost entries that set them are
// refused. The block the chain misread is found.
TEST(ScanHabits, AChainBlockReadOutOfStepTeachesNothing) {
  StoreBuilder store(StoreLayout::Legacy);
  store.addRecord("first");
  // Records low in the data file and timestamps whose low byte is 0: read a
  // byte late, each entry's dataOffset is 0.
  std::vector<EntrySpec> lost;
  for (uint32_t n = 1; n <= 4; ++n) {
    lost.push_back({store.addRecord("lost"), 1000000000 + 256 * n, 10 + n, "Bob"});
  }
  const std::vector<EntrySpec> kept = entriesFor(addRecords(store, kHabitEvidence), 1000001);
  const std::vector<uint32_t> at = store.chainBlocks({kept, lost}, {0, 1});
  store.placeBlock(at[1] + 1, 0, {});
  store.setEntryCount(at[1] + 1, 4);
  store.setNextBlock(at[0], at[1] + 1);
  appendLostEntriesBreaking(store, withReservedByteSet);
  const Scan result = scan(store);
  EXPECT_EQ(1u, result.report.chainBlocksOutOfStep);
  EXPECT_EQ(entriesOf(store, at[1], 0, 3), result.foundAt());
}

// A chain numbered in turn, its records cut away with the end of the data
// file, with zero-filled damage every four entries that ran on into the
// next entry's number. An entry beside the damage is no neighbour to count:
// the damage may have changed its number, as it did here. So the store
// still numbers its entries in turn, and a lost entry on the first record
// numbered in turn between its neighbours is written.
TEST(ScanHabits, NumberingInTurnIsCountedOnEntriesAwayFromDamage) {
  StoreBuilder store(StoreLayout::Current);
  const uint32_t firstRecord = store.addRecord("first");
  // Groups of four entries, a zero-filled slot and the entry it ran into:
  // two neighbours in turn in each, 66 in all.
  constexpr size_t kGroups = 33;
  std::vector<uint32_t> records(6 * kGroups);
  for (size_t e = 0; e < records.size(); ++e) {
    records[e] = 300000 + 100 * static_cast<uint32_t>(e);
  }
  const uint32_t chain = store.chainBlocks({entriesFor(records, 1000001)}, {0})[0];
  for (size_t group = 0; group < kGroups; ++group) {
    const uint32_t zeroed = store.entryOffset(chain, 6 * group + 4);
    store.zeroIndexRange(zeroed, store.entrySize() + kEntryNumberOffset + 4);
  }
  const uint32_t survivor = appendLinkedSurvivorOnTheFirstRecord(store, firstRecord);
  EXPECT_EQ(1u, scan(store).foundAt().count(survivor));
}

// Offsets that end in a zero byte, in all but one dataOffset in 256 or so
// of a store's records, show a store that aligns them; where the chain shows
// that its records do not sit so, lost entries whose records all do are
// refused (a reading a few bytes early takes that byte from the zeros
// before each entry). The record at 0 is any store's first: entries on it,
// a third of the chain, show no alignment.
TEST(ScanHabits, WhereRecordsSitIsLearnedFromTheirOffsets) {
  const auto alignedRecords = [](StoreBuilder& store, size_t count) {
    std::vector<uint32_t> records;
    for (size_t i = 0; i < count; ++i) {
      store.padDataTo((static_cast<uint32_t>(store.data().size()) / 256 + 1) * 256);
      records.push_back(store.addRecord("aligned " + std::to_string(i)));
    }
    return records;
  };
  const struct {
    const char* name;
    size_t aligned;  // chain records at offsets that end in a zero byte
    size_t unaligned;
    size_t onFirst;  // chain entries on the record at 0
    bool found;
  } cases[] = {
      {"records that do not sit so", 0, kHabitEvidence, 0, false},
      {"records that all sit so", kHabitEvidence, 0, 0, true},
      {"every other record sits so", kHabitEvidence / 2 + 1, kHabitEvidence / 2, 0, true},
      {"a third of the entries on the record at 0", 0, kHabitEvidence, kHabitEvidence / 2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StoreBuilder store(StoreLayout::Current);
    const uint32_t first = store.addRecord("first");
    std::vector<uint32_t> records = addRecords(store, c.unaligned);
    for (const uint32_t record : alignedRecords(store, c.aligned)) records.push_back(record);
    records.insert(records.end(), c.onFirst, first);
    store.chainBlocks({entriesFor(records, 1000001)}, {0});
    const uint32_t block = store.appendBlock(0, entriesFor(alignedRecords(store, 4), 11));
    store.zeroIndexRange(block, kBlockHeaderSize);
    appendZeros(store);
    EXPECT_EQ(c.found ? entriesOf(store, block, 0, 3) : std::set<uint32_t>{},
              scan(store).foundAt());
  }
}

// Records that all start at a multiple of eight show a store that aligns
// them, once twenty different ones do (entries sharing a record show it
// once): there a record off that step bears no lost entry out, and a lost
// block that nothing else places is refused; blocks that structure places
// are taken. One record off the step, or too few different ones, shows
// nothing; nor does the record at 0, at every step.
// `count` records, each `remainder` bytes past a multiple of eight.
std::vector<uint32_t> recordsAt(StoreBuilder& store, size_t count, uint32_t remainder) {
  std::vector<uint32_t> records;
  for (size_t i = 0; i < count; ++i) {
    const auto used = static_cast<uint32_t>(store.data().size()) + kRecordHeaderSize;
    store.padDataTo((used / 8 + 1) * 8 + remainder);
    records.push_back(store.addRecord("message " + std::to_string(i)));
  }
  return records;
}

// A chain of as many entries as a habit needs, on twenty different records
// at multiples of eight: the store shows that step.
void chainOnTheStep(StoreBuilder& store) {
  const std::vector<uint32_t> records = recordsAt(store, kAlignmentEvidence, 0);
  std::vector<uint32_t> chained;
  for (size_t e = 0; e <= kHabitEvidence; ++e) chained.push_back(records[e % records.size()]);
  store.chainBlocks({entriesFor(chained, 1000001)}, {0});
}

TEST(ScanHabits, TheStepRecordsSitAtIsLearnedFromDifferentRecords) {
  const struct {
    const char* name;
    size_t aligned;  // different chain records at multiples of eight
    size_t unaligned;
    bool onFirst;  // the record at 0 among them
    bool found;
  } cases[] = {
      {"twenty records on the step", kAlignmentEvidence, 0, false, false},
      {"nineteen", kAlignmentEvidence - 1, 0, false, true},
      {"nineteen and the record at 0", kAlignmentEvidence - 1, 0, true, true},
      {"twenty, and one off the step", kAlignmentEvidence, 1, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StoreBuilder store(StoreLayout::Current);
    const uint32_t first = store.addRecord("first");
    std::vector<uint32_t> records = recordsAt(store, c.aligned, 0);
    if (c.onFirst) records.push_back(first);
    for (const uint32_t record : recordsAt(store, c.unaligned, 3)) records.push_back(record);
    // As many entries as a habit needs, on those records in turn.
    std::vector<uint32_t> chained;
    for (size_t e = 0; e <= kHabitEvidence; ++e) chained.push_back(records[e % records.size()]);
    store.chainBlocks({entriesFor(chained, 1000001)}, {0});
    const uint32_t block = store.appendBlock(0, entriesFor(recordsAt(store, 4, 4), 11));
    store.zeroIndexRange(block, kBlockHeaderSize);
    appendZeros(store);
    // Off the step too, two blocks whose counts end where the next block
    // and the index begin: structure places them, whatever the step (a
    // store written by two programs over its life may keep two).
    const uint32_t placed = store.appendBlock(0, entriesFor(recordsAt(store, 3, 4), 21));
    const uint32_t last = store.appendBlock(0, entriesFor(recordsAt(store, 3, 4), 24));
    std::set<uint32_t> expected = entriesOf(store, placed, 0, 2);
    expected.merge(entriesOf(store, last, 0, 2));
    if (c.found) expected.merge(entriesOf(store, block, 0, 3));
    EXPECT_EQ(expected, scan(store).foundAt());
  }
}

// The step is counted on records, not entries: a chain of forty entries on
// twenty different records at multiples of eight shows it, too short as it
// is for any other habit (the index's other blocks, zero-filled damage
// behind a lost header, read out of step meet records off it by chance).
// A lost block on records off that step, which nothing else places, is
// then refused; with nineteen records the chain shows no step.
TEST(ScanHabits, TheStepIsLearnedFromAChainTooShortForOtherHabits) {
  const struct {
    const char* name;
    size_t aligned;  // different chain records at multiples of eight
    bool found;
  } cases[] = {
      {"twenty records on the step", kAlignmentEvidence, false},
      {"nineteen", kAlignmentEvidence - 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StoreBuilder store(StoreLayout::Current);
    store.addRecord("first");
    const std::vector<uint32_t> records = recordsAt(store, c.aligned, 0);
    std::vector<uint32_t> chained;
    for (size_t e = 0; e < 2 * kAlignmentEvidence; ++e) {
      chained.push_back(records[e % records.size()]);
    }
    store.chainBlocks({entriesFor(chained, 1000001)}, {0});
    const uint32_t block = store.appendBlock(0, entriesFor(recordsAt(store, 4, 4), 11));
    store.zeroIndexRange(block, kBlockHeaderSize);
    appendZeros(store);
    std::set<uint32_t> expected;
    if (c.found) expected = entriesOf(store, block, 0, 3);
    EXPECT_EQ(expected, scan(store).foundAt());
  }
}

// A store written by two programs over its life keeps two steps: a lost
// block whose header was zeroed, off the step the chain shows, is taken
// where a window of eight entries in a row each has a record of its own,
// all different and apart. Seven in a row, or eight of which two share a
// record, are refused, as a reading out of step may meet a few.
TEST(ScanHabits, ASecondStepShowsInEightEntriesInARowOnRecordsOfTheirOwn) {
  const struct {
    const char* name;
    size_t entries;
    bool shared;  // the fourth entry on the third's record
    bool found;
  } cases[] = {
      {"eight on records of their own", 8, false, true},
      {"twelve", 12, false, true},
      {"seven", 7, false, false},
      {"eight, two of them on one record", 8, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StoreBuilder store(StoreLayout::Current);
    store.addRecord("first");
    chainOnTheStep(store);
    std::vector<uint32_t> records = recordsAt(store, c.entries, 4);
    if (c.shared) records[3] = records[2];
    const uint32_t block = store.appendBlock(0, entriesFor(records, 11));
    store.zeroIndexRange(block, kBlockHeaderSize);
    appendZeros(store);
    EXPECT_EQ(c.found ? entriesOf(store, block, 0, c.entries - 1) : std::set<uint32_t>{},
              scan(store).foundAt());
  }
}

}  // namespace
