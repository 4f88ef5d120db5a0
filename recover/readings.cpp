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

ReadingScore bestOtherReading(const EntryFit& fit, uint32_t at, uint64_t end, uint32_t window) {
  ReadingScore best;
  for (uint32_t shift = 1; shift < fit.view().entrySize(); ++shift) {
    const ReadingScore other = scoreReading(fit, uint64_t{at} + shift, end, window);
    best.lined = std::max(best.lined, other.lined);
    best.withRecord = std::max(best.withRecord, other.withRecord);
    best.records = std::max(best.records, other.records);
  }
  return best;
}
