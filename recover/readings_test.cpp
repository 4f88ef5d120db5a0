#include "recover/readings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "recover/habits.h"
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

}  // namespace
