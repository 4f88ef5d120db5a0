#include "recover/readings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "recover/habits.h"
#include "recover/scan_test_support.h"
#include "support/generated_store.h"

namespace {

// What the other readings scored before they were kept: each read again.
ReadingScore readEachAgain(const EntryFit& fit, uint32_t at, uint64_t end) {
  ReadingScore best;
  for (uint32_t shift = 1; shift < fit.view().entrySize(); ++shift) {
    const ReadingScore other = scoreReading(fit, uint64_t{at} + shift, end, kReadingWindow);
    best.lined = std::max(best.lined, other.lined);
    best.withRecord = std::max(best.withRecord, other.withRecord);
    best.records = std::max(best.records, other.records);
  }
  return best;
}

// Weighed from offsets that grow by a byte or by a few entries, against ends
// from the offset itself to past the index, the kept readings score as the
// readings read again do: on blocks in step and out of step, shared records
// and the room behind blocks (a varied store has them all).
TEST(ScanReadings, KeptReadingsScoreAsReadingThemAgain) {
  for (const StoreLayout layout : {StoreLayout::Current, StoreLayout::Legacy}) {
    SCOPED_TRACE(layout == StoreLayout::Current ? "current layout" : "legacy layout");
    const StoreBuilder store = generatedStore(layout, 3000, 5, StoreVariety::Varied);
    const std::string& index = store.index();
    const std::string& data = store.data();
    const StoreView view({reinterpret_cast<const uint8_t*>(index.data()), index.size()},
                         {reinterpret_cast<const uint8_t*>(data.data()), data.size()}, layout);
    const Habits none;
    const EntryFit fit(view, none);
    OtherReadings others(fit);
    std::mt19937_64 random(3);
    const uint32_t size = view.entrySize();
    uint64_t withRecord = 0;
    for (uint32_t at = kIndexHeaderSize; at < index.size();
         at += random() % 4 == 0 ? 1 + static_cast<uint32_t>(random() % (5 * size)) : 1) {
      const uint64_t end = at + random() % (12 * size);
      const ReadingScore kept = others.best(at, end);
      const ReadingScore again = readEachAgain(fit, at, end);
      ASSERT_EQ(kept.lined, again.lined) << "at " << at << ", end " << end;
      ASSERT_EQ(kept.withRecord, again.withRecord) << "at " << at << ", end " << end;
      ASSERT_EQ(kept.records, again.records) << "at " << at << ", end " << end;
      withRecord += again.withRecord;
    }
    EXPECT_GT(withRecord, 10000u);
  }
}

// Eight entries, each on a record of its own, whose records lie apart or
// overlap one another: records read inside other records' texts, as a
// reading out of step reaches them, with lengths read from text. Records
// that overlap bear nothing out, for a reading scored on its own and for one
// kept among the other readings alike.
TEST(ScanReadings, OverlappingRecordsBearNothingOut) {
  for (const bool overlap : {false, true}) {
    SCOPED_TRACE(overlap ? "records that overlap" : "records apart");
    StoreBuilder store(StoreLayout::Current);
    store.addRecord("first");
    store.padDataTo(300);
    std::vector<uint32_t> records;
    for (uint32_t r = 0; r < kReadingWindow; ++r) {
      // Overlapping, each record's text runs over the next one's header.
      const uint32_t offset = 300 + (overlap ? 20 : 60) * r;
      const std::string record = StoreBuilder::rawRecordImage(40, 0, std::string(40, 'a'));
      store.data().resize(std::max<size_t>(store.data().size(), offset + record.size()));
      store.data().replace(offset, record.size(), record);
      records.push_back(offset);
    }
    store.addRecord("last");
    const uint32_t block = store.appendBlock(0, entriesFor(records));
    appendZeros(store);
    const std::string& index = store.index();
    const std::string& data = store.data();
    const StoreView view({reinterpret_cast<const uint8_t*>(index.data()), index.size()},
                         {reinterpret_cast<const uint8_t*>(data.data()), data.size()},
                         StoreLayout::Current);
    const Habits none;
    const EntryFit fit(view, none);
    const uint32_t first = store.entryOffset(block, 0);
    const ReadingScore own = scoreReading(fit, first, index.size(), kReadingWindow);
    // The readings that start within the entry in front of the first
    // include the entries' own.
    OtherReadings others(fit);
    const ReadingScore kept = others.best(first - 1, index.size());
    const uint32_t expected = overlap ? 0 : kReadingWindow;
    EXPECT_EQ(kReadingWindow, own.lined);
    EXPECT_EQ(expected, own.withRecord);
    EXPECT_EQ(expected, own.records);
    EXPECT_EQ(expected, kept.withRecord);
    EXPECT_EQ(expected, kept.records);
  }
}

}  // namespace
