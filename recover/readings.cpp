#include "recover/readings.h"

#include <algorithm>

#include "recover/record_spans.h"

ReadingScore scoreReading(const EntryFit& fit, uint64_t at, uint64_t end, uint32_t window) {
  const StoreView& view = fit.view();
  ReadingScore score;
  RecordsMet met;
  for (uint64_t entry = at; score.lined < window && entry + view.entrySize() <= end &&
                            fit.looksRight(static_cast<uint32_t>(entry));
       entry += view.entrySize()) {
    ++score.lined;
    const auto entryAt = static_cast<uint32_t>(entry);
    if (fit.recordBearsOut(entryAt)) met.add(view.dataOffset(entryAt), fit.recordEnd(entryAt));
  }
  // Records that overlap bear nothing out.
  if (met.apart()) {
    score.withRecord = met.withRecord();
    score.records = met.records();
  }
  return score;
}

const OtherReadings::Kept& OtherReadings::kept(uint64_t start) {
  // The slot is overwritten by a later start with the same remainder, so the reference returned
  // holds only until then.
  Kept& kept = kept_[start % kKept];
  if (kept.start == start) return kept;
  kept.start = start;
  kept.lined = 0;
  // As scoreReading counts, one entry more at a time.
  const StoreView& view = fit_.view();
  RecordsMet met;
  kept.onFirst[0] = ReadingScore{};
  for (uint64_t entry = start; kept.lined < kReadingWindow && view.fitsEntry(entry) &&
                               fit_.looksRight(static_cast<uint32_t>(entry));
       entry += view.entrySize()) {
    const auto entryAt = static_cast<uint32_t>(entry);
    if (fit_.recordBearsOut(entryAt)) met.add(view.dataOffset(entryAt), fit_.recordEnd(entryAt));
    ++kept.lined;
    ReadingScore& score = kept.onFirst[kept.lined];
    score.lined = kept.lined;
    // Records that overlap bear nothing out.
    score.withRecord = met.apart() ? met.withRecord() : 0;
    score.records = met.apart() ? met.records() : 0;
  }
  return kept;
}

ReadingScore OtherReadings::best(uint32_t at, uint64_t end) {
  const uint32_t size = fit_.view().entrySize();
  ReadingScore best;
  for (uint32_t shift = 1; shift < size; ++shift) {
    const uint64_t start = uint64_t{at} + shift;
    const Kept& reading = kept(start);
    // Whole entries between start and end: with entries of 16 bytes, start 102 and end 150 give 48
    // / 16 = 3, so onFirst[3] is read. An end at or before start gives 0 rather than wrapping.
    const uint64_t fitting = end > start ? (end - start) / size : 0;
    const ReadingScore& other = reading.onFirst[std::min<uint64_t>(reading.lined, fitting)];
    // Each maximum is taken by itself, so the three may come from different readings.
    best.lined = std::max(best.lined, other.lined);
    best.withRecord = std::max(best.withRecord, other.withRecord);
    best.records = std::max(best.records, other.records);
  }
  return best;
}

bool OtherReadings::findsMoreThan(uint32_t at, uint64_t end, uint32_t withRecord) {
  const StoreView& view = fit_.view();
  const uint32_t size = view.entrySize();
  for (uint32_t shift = 1; shift < size; ++shift) {
    const uint64_t start = uint64_t{at} + shift;
    const uint64_t fitting = end > start ? (end - start) / size : 0;
    const uint64_t window = std::min<uint64_t>(kReadingWindow, fitting);
    // An entry a record bears out has a dataOffset inside the data file:
    // most readings out of step have too few such to matter, told by their
    // dataOffsets alone.
    uint32_t couldHave = 0;
    for (uint64_t k = 0; k < window && couldHave <= withRecord; ++k) {
      const uint64_t entry = start + k * size;
      if (!view.fitsEntry(entry)) break;
      couldHave += view.dataOffset(static_cast<uint32_t>(entry)) - 1 < view.data().size();
    }
    if (couldHave <= withRecord) continue;
    const Kept& reading = kept(start);
    if (reading.onFirst[std::min<uint64_t>(reading.lined, fitting)].withRecord > withRecord) {
      return true;
    }
  }
  return false;
}
