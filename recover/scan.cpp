#include "recover/scan.h"

#include "recover/carve.h"
#include "recover/chain_survey.h"
#include "recover/fit.h"
#include "recover/habits.h"
#include "recover/index_survey.h"
#include "recover/linked_blocks.h"
#include "recover/store_view.h"

ScanReport scanStore(ByteBuffer& indexBuffer, ByteBuffer& dataBuffer, StoreLayout layout,
                     const std::function<void(const FoundEntry&)>& onFound) {
  const StoreView view({indexBuffer.data(), indexBuffer.size()},
                       {dataBuffer.data(), dataBuffer.size()}, layout);
  ScanReport report;
  ChainSurvey chain(indexBuffer, view, report);

  HabitTally tally = chain.tally();
  if (tally.learnedFrom() < kHabitEvidence) {
    report.work.entriesReadToLearn = learnFromIndexBlocks(view, chain, tally);
  }
  const Habits habits = tally.habits();

  // Each stretch of bytes the chain does not cover, in index order.
  const EntryFit fit(view, habits);
  const LinkedBlocks linked(fit, chain);
  Carver carver(fit, chain, linked, report, onFound);
  const uint32_t size = view.indexSize();
  for (uint32_t at = chain.nextCoverage(0, size, false); at < size;
       at = chain.nextCoverage(at, size, false)) {
    const uint32_t end = chain.nextCoverage(at, size, true);
    // A block that linked blocks place begins a stretch of its own: no run
    // of entries before it reads on into it.
    for (uint32_t from = at; from < end;) {
      const uint32_t until = linked.nextFrom(from + 1, end);
      carver.carve(from, until);
      from = until;
    }
    at = end;
  }
  return report;
}
