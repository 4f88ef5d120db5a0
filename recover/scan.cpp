#include "recover/scan.h"

#include "recover/carve.h"
#include "recover/chain_survey.h"
#include "recover/fit.h"
#include "recover/habits.h"
#include "recover/index_survey.h"
#include "recover/store_view.h"

ScanReport scanStore(ByteBuffer& indexBuffer, ByteBuffer& dataBuffer, StoreLayout layout,
                     const std::function<void(const FoundEntry&)>& onFound) {
  const StoreView view({indexBuffer.data(), indexBuffer.size()},
                       {dataBuffer.data(), dataBuffer.size()}, layout);
  ScanReport report;
  ChainSurvey chain(indexBuffer, view, report);

  HabitTally tally = chain.tally();
  if (tally.learnedFrom() < kHabitEvidence) learnFromIndexBlocks(view, chain, tally);
  const Habits habits = tally.habits();

  // Each stretch of bytes the chain does not cover, in index order.
  const EntryFit fit(view, habits);
  Carver carver(fit, chain, report, onFound);
  const uint32_t size = view.indexSize();
  for (uint32_t at = 0; at < size;) {
    if (chain.covered(at)) {
      ++at;
      continue;
    }
    uint32_t end = at;
    while (end < size && !chain.covered(end)) ++end;
    carver.carve(at, end);
    at = end;
  }
  return report;
}
