#include "recover/index_survey.h"

#include <vector>

#include "recover/fit.h"
#include "recover/record_spans.h"

namespace {

// A count of one, or one entry's record, is too easily read from other
// bytes to vouch for a block.
constexpr int16_t kMinBlockEntries = 2;
constexpr uint32_t kMinBlockRecords = 2;

}  // namespace

void learnFromIndexBlocks(const StoreView& view, const ChainSurvey& chain, HabitTally& tally) {
  const Habits none;
  const EntryFit fit(view, none);
  const uint32_t size = view.entrySize();
  auto sound = [&](uint64_t at) {
    return view.fitsEntry(at) && !chain.covered(static_cast<uint32_t>(at)) &&
           !chain.covered(static_cast<uint32_t>(at + size - 1)) &&
           fit.looksRight(static_cast<uint32_t>(at)) &&
           fit.recordBearsOut(static_cast<uint32_t>(at));
  };
  // For each phase, the last run of sound entries found: where it starts
  // and where it ends. Headers are tried in index order, so a block's first
  // entry never lies before the run last found in its phase.
  std::vector<uint64_t> runStart(size, 0);
  std::vector<uint64_t> runEnd(size, 0);
  for (uint64_t header = kIndexHeaderSize;
       view.fitsHeader(header) && tally.learnedFrom() < kIndexLearningEnough; ++header) {
    const auto at = static_cast<uint32_t>(header);
    if (chain.covered(at)) continue;
    const int16_t count = view.entryCount(at);
    if (count < kMinBlockEntries) continue;
    const uint64_t first = header + kBlockHeaderSize;
    const uint64_t end = first + static_cast<uint64_t>(count) * size;
    const size_t phase = first % size;
    if (first < runStart[phase] || first >= runEnd[phase]) {
      runStart[phase] = first;
      runEnd[phase] = first;
      while (sound(runEnd[phase])) runEnd[phase] += size;
    }
    if (end > runEnd[phase]) continue;
    uint32_t records = 0;
    uint32_t previous = 0;
    RecordSpans spans;
    for (uint64_t entry = first; entry < end && spans.apart(); entry += size) {
      const auto entryAt = static_cast<uint32_t>(entry);
      const uint32_t offset = view.dataOffset(entryAt);
      records += records == 0 || offset != previous;
      previous = offset;
      spans.add(offset, fit.recordEnd(entryAt));
    }
    if (records < kMinBlockRecords || !spans.apart()) continue;
    for (uint64_t entry = first; entry < end; entry += size) {
      const auto entryAt = static_cast<uint32_t>(entry);
      if ((entry >= size && view.zeroSlot(entry - size)) || view.zeroSlot(entry + size)) continue;
      tally.add(view, entryAt, view.recordPlace(view.dataOffset(entryAt)));
    }
    header = end - 1;  // the block's entries are not read as headers
  }
}
