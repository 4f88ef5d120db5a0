#include "recover/readings.h"

#include <algorithm>

#include "recover/record_spans.h"

ReadingScore scoreReading(const EntryFit& fit, uint64_t at, uint64_t end, uint32_t window) {
  const StoreView& view = fit.view();
  ReadingScore score;
  bool any = false;
  uint32_t previous = 0;
  RecordSpans spans;
  for (uint64_t entry = at; score.lined < window && entry + view.entrySize() <= end &&
                            fit.looksRight(static_cast<uint32_t>(entry));
       entry += view.entrySize()) {
    ++score.lined;
    if (!fit.recordBearsOut(static_cast<uint32_t>(entry))) continue;
    ++score.withRecord;
    const uint32_t offset = view.dataOffset(static_cast<uint32_t>(entry));
    spans.add(offset, fit.recordEnd(static_cast<uint32_t>(entry)));
    score.records += !any || offset != previous;
    any = true;
    previous = offset;
  }
  // Records that overlap bear nothing out.
  if (!spans.apart()) {
    score.withRecord = 0;
    score.records = 0;
  }
  return score;
}

const OtherReadings::Kept& OtherReadings::kept(uint64_t start) {
  Kept& kept = kept_[start % kKept];
  if (kept.start == start) return kept;
  kept.start = start;
  kept.lined = 0;
  // As scoreReading counts, one entry more at a time.
  const StoreView& view = fit_.view();
  ReadingScore score;
  bool any = false;
  uint32_t previous = 0;
  RecordSpans spans;
  kept.onFirst[0] = score;
  for (uint64_t entry = start; kept.lined < kReadingWindow && view.fitsEntry(entry) &&
                               fit_.looksRight(static_cast<uint32_t>(entry));
       entry += view.entrySize()) {
    ++score.lined;
    if (fit_.recordBearsOut(static_cast<uint32_t>(entry))) {
      ++score.withRecord;
      const uint32_t offset = view.dataOffset(static_cast<uint32_t>(entry));
      spans.add(offset, fit_.recordEnd(static_cast<uint32_t>(entry)));
      score.records += !any || offset != previous;
      any = true;
      previous = offset;
    }
    ++kept.lined;
    kept.onFirst[kept.lined] = score;
    // Records that overlap bear nothing out.
    if (!spans.apart()) kept.onFirst[kept.lined].withRecord = kept.onFirst[kept.lined].records = 0;
  }
  return kept;
}

ReadingScore OtherReadings::best(uint32_t at, uint64_t end) {
  const uint32_t size = fit_.view().entrySize();
  ReadingScore best;
  for (uint32_t shift = 1; shift < size; ++shift) {
    const uint64_t start = uint64_t{at} + shift;
    const Kept& reading = kept(start);
    const uint64_t fitting = end > start ? (end - start) / size : 0;
    const ReadingScore& other = reading.onFirst[std::min<uint64_t>(reading.lined, fitting)];
    best.lined = std::max(best.lined, other.lined);
    best.withRecord = std::max(best.withRecord, other.withRecord);
    best.records = std::max(best.records, other.records);
  }
  return best;
}
