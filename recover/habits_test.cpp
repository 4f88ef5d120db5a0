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

}  // namespace
