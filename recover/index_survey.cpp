#include "recover/index_survey.h"

#include <vector>

#include "recover/fit.h"
#include "recover/readings.h"
#include "recover/record_spans.h"

namespace {

// A count of one, or one entry's record, is too easily read from other
// bytes to vouch for a block: two entries, and two different records.
constexpr int16_t kMinBlockEntries = 2;
// A block of this many entries, each on a record of its own lying apart from
// the others, is its own evidence: text read as dataOffsets leads to a
// record now and then (a long data file of well-formed text takes most
// small offsets), but seldom for every entry of a window in a row. A
// shorter one must end where another block begins.
constexpr int16_t kBlockEntriesAlone = static_cast<int16_t>(kReadingWindow);
// Blocks of two records or more that teach nothing (two of their records
// overlap, or too many of their entries lie on the record at 0) are read up
// to where that shows, and a crafted index can ask for one of 32,767
// entries at each of its bytes: learning stops once it has read this many
// times the entries the index holds in such blocks.
constexpr uint64_t kOverlapReadsPerEntry = 4;
// At most one entry in this many of a block that teaches lies on the data
// file's first record: a store may point many entries at it (an empty
// body), but a reading across padding, every other entry or more on it,
// must not teach.
constexpr uint64_t kOnFirstRecordOneIn = 3;

}  // namespace

uint64_t learnFromIndexBlocks(const StoreView& view, const ChainSurvey& chain, HabitTally& tally) {
  const Habits none;
  const EntryFit fit(view, none);
  const uint32_t size = view.entrySize();
  // An entry on the data file's first record is sound too where its
  // record checks out: a store may point many entries at it. It bears
  // nothing out, so a block must have most of its entries off it (below).
  auto sound = [&](uint64_t at) {
    if (!view.fitsEntry(at) || chain.covered(static_cast<uint32_t>(at)) ||
        chain.covered(static_cast<uint32_t>(at + size - 1)) ||
        !fit.looksRight(static_cast<uint32_t>(at))) {
      return false;
    }
    const auto entry = static_cast<uint32_t>(at);
    return fit.recordBearsOut(entry) || (view.dataOffset(entry) == 0 && fit.recordChecksOut(entry));
  };
  // For each phase, the last run of sound entries found: where it starts
  // and where it ends. Headers are tried in index order, so a block's first
  // entry never lies before the run last found in its phase.
  // A short block's count ends where another block begins: the chain's, or
  // a header a block can have whose first entry is sound; or where the
  // index ends. A count read from other bytes over a few entries that look
  // right, whose dataOffsets (text read as numbers) lead to records by
  // chance, seldom ends so.
  auto nextBlockAt = [&](uint64_t end) {
    if (end == view.indexSize()) return true;
    if (!view.fitsHeader(end)) return false;
    const auto header = static_cast<uint32_t>(end);
    if (chain.startsChainBlock(header)) return true;
    const uint32_t next = view.nextBlock(header);
    return view.entryCount(header) >= 1 &&
           (next == 0 || (next >= kIndexHeaderSize && view.fitsHeader(next))) &&
           sound(end + kBlockHeaderSize);
  };
  std::vector<uint64_t> runStart(size, 0);
  std::vector<uint64_t> runEnd(size, 0);
  // For each phase, the first entry past the last block's first entry whose
  // record differs from the one before it: one record after another, a
  // crafted index reads every block on one record, one for each byte.
  std::vector<uint64_t> changeAt(size, 0);
  uint64_t overlapReads = kOverlapReadsPerEntry * (view.indexSize() / size);
  uint64_t read = 0;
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
    if (end > runEnd[phase] || (count < kBlockEntriesAlone && !nextBlockAt(end))) continue;
    uint64_t& change = changeAt[phase];
    if (change <= first) {
      change = first + size;
      while (change < runEnd[phase] && view.dataOffset(static_cast<uint32_t>(change)) ==
                                           view.dataOffset(static_cast<uint32_t>(change - size))) {
        change += size;
      }
    }
    // Two different records at least: a change of record inside the block.
    if (change >= end) continue;
    uint64_t entry = first;
    uint64_t onFirstRecord = 0;
    RecordsMet met;
    for (; entry < end && met.apart(); entry += size) {
      const auto entryAt = static_cast<uint32_t>(entry);
      if (view.dataOffset(entryAt) == 0) {
        ++onFirstRecord;
        continue;
      }
      met.add(view.dataOffset(entryAt), fit.recordEnd(entryAt));
    }
    const uint64_t looked = (entry - first) / size;
    read += looked;
    // A count read across padding lines up entries whose dataOffsets are
    // zero bytes: a block's entries have records of their own, two in three
    // at least and two different ones. A block refused so, or one whose
    // records overlap, was read for nothing: paid for from the same budget.
    if (!met.apart() || onFirstRecord * kOnFirstRecordOneIn > static_cast<uint64_t>(count) ||
        met.records() < static_cast<uint32_t>(kMinBlockEntries)) {
      if (looked > overlapReads) break;
      overlapReads -= looked;
      continue;
    }
    read += static_cast<uint64_t>(count);
    bool learnedBefore = false;  // from the entry before
    for (uint64_t entry = first; entry < end; entry += size) {
      const auto entryAt = static_cast<uint32_t>(entry);
      const bool learned =
          !(entry >= size && view.zeroSlot(entry - size)) && !view.zeroSlot(entry + size);
      if (learned) tally.add(view, entryAt, view.recordPlace(view.dataOffset(entryAt)));
      if (learned && learnedBefore) tally.addNeighbours(view, entryAt - size, entryAt);
      learnedBefore = learned;
    }
    header = end - 1;  // the block's entries are not read as headers
  }
  return read;
}
