#include "recover/chain_survey.h"

#include <algorithm>
#include <bit>

#include "recover/fit.h"
#include "recover/readings.h"
#include "store/walk.h"

namespace {

// Chain blocks read out of step are left to the scan, which must not write
// again an entry the export writes from them in step; past this many the
// rest are covered like the others, which keeps that test short.
constexpr size_t kMaxOutOfStepBlocks = 64;
// Different records another reading of a chain block must find before the
// block counts as read out of step: one or two are found by chance.
constexpr uint32_t kMinRecordsOutOfStep = 3;
// Chain entries that earn the scan one window of other readings to weigh
// (some 53 x 8 entries read); beyond what they earn, a chain block's own
// reading stands. Blocks of 32 entries or more are all weighed; a chain of
// many shorter ones costs at most some 13 entries read for each of its
// entries. The first windows are free.
constexpr uint64_t kEntriesPerWindowEarned = 32;
constexpr uint64_t kFreeWindows = 64;
// Of the entries another reading lines up, the share (all but one in this
// many) that must have records where the export's reading has none.
constexpr uint64_t kReadingMostlyWithoutOwn = 4;
// Entries between the windows a chain block's readings are compared on: a
// block read in step costs an eighth more reading, and a misread one is
// caught within a few windows.
constexpr uint64_t kOutOfStepWindowStride = 64;

}  // namespace

ChainSurvey::ChainSurvey(ByteBuffer& indexBuffer, const StoreView& view, ScanReport& report)
    : view_(view),
      coverage_((uint64_t{view.indexSize()} + 63) / 64, 0),
      windowCredit_(kFreeWindows * kEntriesPerWindowEarned),
      entriesByRow_(view) {
  cover(0, kIndexHeaderSize);
  const uint32_t size = view.indexSize();
  const uint32_t firstBlock =
      size >= kIndexHeaderSize ? loadU32Le(view.index().data() + kFirstBlockOffset) : 0;
  uint32_t lastNext = 0;
  uint32_t last = 0;
  bool toIndexEnd = false;
  const Habits none;
  const EntryFit structure(view, none);
  forEachChainBlock(indexBuffer, [&](uint32_t offset, const BlockHeader& header) {
    // The walk visits a block at the very end of the index and reads
    // nothing there; no byte of it is in the index. It ends the chain.
    if (offset >= size) {
      toIndexEnd = true;
      return;
    }
    ++report.chainBlocks;
    const uint64_t entries = header.entryCount > 0 ? static_cast<uint64_t>(header.entryCount) : 0;
    report.chainEntries += entries;
    surveyBlock(structure, offset, entries, report);
    starts_.push_back(offset);
    last = offset;
    lastNext = header.nextBlock;
  });
  if (report.chainBlocks == 0) {
    // An index shorter than its header has no firstBlock of its own.
    report.chainEnd = size < kIndexHeaderSize ? ChainEnd::InIndexHeader
                      : firstBlock == 0       ? ChainEnd::NoBlock
                                              : ChainEnd::BeforeFirstBlock;
  } else if (toIndexEnd) {
    report.chainEnd = ChainEnd::PastIndex;
  } else if (lastNext == 0) {
    // A header cut short by the end of the index reads 0 where its bytes
    // are missing: its link says nothing.
    const uint64_t headerBytes = std::min<uint64_t>(kBlockHeaderSize, size - last);
    report.chainEnd = headerBytes < kBlockHeaderSize      ? ChainEnd::HeaderCut
                      : view.zeroBytes(last, headerBytes) ? ChainEnd::ZeroHeader
                                                          : ChainEnd::Clean;
  } else {
    report.chainEnd = lastNext > size ? ChainEnd::PastIndex : ChainEnd::Loop;
  }
  std::sort(starts_.begin(), starts_.end());
  std::sort(inStep_.begin(), inStep_.end(), [this](const ChainBlock& a, const ChainBlock& b) {
    return a.end(view_.entrySize()) < b.end(view_.entrySize());
  });
}

void ChainSurvey::surveyBlock(const EntryFit& structure, uint32_t offset, uint64_t entries,
                              ScanReport& report) {
  const uint32_t size = view_.entrySize();
  const bool current = view_.layout() == StoreLayout::Current;
  const Step step = this->step(structure, offset, entries);
  const bool inStep = step == Step::In;
  // The entries a block read out of step by turns reads in step, with their
  // records whole, are the store's own: they teach its habits as the
  // others do, and a chain led into short blocks may have few others.
  const bool teaches = step != Step::Out;
  if (!inStep) ++report.chainBlocksOutOfStep;
  bool numberedBefore = false;  // the entry before counts for numbering
  for (uint64_t i = 0; i < entries; ++i) {
    const uint64_t at64 = uint64_t{offset} + kBlockHeaderSize + i * size;
    if (!view_.fitsEntry(at64)) {
      report.entriesPastIndex += entries - i;
      break;
    }
    const auto at = static_cast<uint32_t>(at64);
    const bool zeroed = view_.zeroSlot(at);
    report.entriesZeroed += zeroed;
    const RecordPlace place = view_.recordPlace(view_.dataOffset(at));
    const TextShape entryShape = view_.textShape(view_.entryField(at));
    const bool entryWellFormed = entryShape.wellFormed;
    TextShape recordShape;
    if (place.fit == RecordPlace::Fit::PastData) ++report.recordsPastData;
    if (place.fit == RecordPlace::Fit::CutShort) ++report.recordsCutShort;
    if (place.fit == RecordPlace::Fit::Whole) {
      recordShape = view_.textShape(view_.recordTextToCheck(place));
    }
    const bool recordWellFormed = recordShape.wellFormed;
    if (current && !(entryWellFormed && recordWellFormed)) ++report.textsReplaced;
    // Habits are learned from entries read in step whose record is whole,
    // away from zero-filled stretches (whose edges leave entries changed).
    const bool atZeroEdge =
        (at >= size && view_.zeroSlot(at - size)) || view_.zeroSlot(at64 + size);
    // How entries are numbered needs no record: a data file cut short
    // leaves the numbers.
    const bool numbered = teaches && entryWellFormed && !zeroed && !atZeroEdge;
    if (numbered && numberedBefore) tally_.addNeighbours(view_, at - size, at);
    numberedBefore = numbered;
    if (numbered && place.fit == RecordPlace::Fit::Whole && recordWellFormed) {
      tally_.add(view_, at, place, entryShape, recordShape);
    }
  }
  const ChainBlock block{offset, static_cast<uint32_t>(entries)};
  if (!inStep && outOfStep_.size() < kMaxOutOfStepBlocks) {
    outOfStep_.push_back(block);
    return;
  }
  if (inStep) inStep_.push_back(block);
  cover(offset, block.end(size));
}

ChainSurvey::Step ChainSurvey::step(const EntryFit& fit, uint32_t offset, uint64_t entries) {
  const uint32_t size = view_.entrySize();
  const uint64_t first = uint64_t{offset} + kBlockHeaderSize;
  if (entries == 0 || !view_.fitsEntry(first)) return Step::In;
  const uint64_t end = std::min<uint64_t>(first + entries * size, view_.indexSize());
  // A count that ends the block exactly where the index ends, a slot of
  // zero bytes or a header that could lead a block begins is the block's
  // own: bytes led into by a damaged link seldom count so.
  const uint64_t counted = first + entries * size;
  const bool endsAtABoundary =
      counted == view_.indexSize() ||
      (counted < view_.indexSize() &&
       (view_.zeroSlot(counted) ||
        (view_.fitsHeader(counted) && view_.entryCount(static_cast<uint32_t>(counted)) >= 1 &&
         (view_.nextBlock(static_cast<uint32_t>(counted)) == 0 ||
          view_.fitsHeader(view_.nextBlock(static_cast<uint32_t>(counted)))))));
  windowCredit_ += entries;
  // Over the windows weighed: the entries they hold, those the export's
  // reading finds records for, and the different records all other
  // readings together find.
  uint64_t weighed = 0;
  uint64_t ownWithRecord = 0;
  uint64_t otherRecords = 0;
  // A damaged link can lead into the middle of other entries with a count
  // that runs over many blocks: a window every so many entries is looked at.
  for (uint64_t window = first; window + size <= end; window += kOutOfStepWindowStride * size) {
    const ReadingScore own = scoreReading(fit, window, end, kReadingWindow);
    weighed += std::min<uint64_t>((end - window) / size, kReadingWindow);
    ownWithRecord += own.withRecord;
    // Every entry of the window borne out by a record of its own, or by
    // records shared: the export's reading is the store's.
    if (own.withRecord == std::min<uint64_t>((end - window) / size, kReadingWindow)) continue;
    // Other readings are weighed within the windows the chain's entries
    // have earned: a chain of many short blocks is not read over and over.
    if (windowCredit_ < kEntriesPerWindowEarned) return Step::In;
    windowCredit_ -= kEntriesPerWindowEarned;
    // Another reading of the block's own bytes is clearly the store's: most
    // of its entries have records, several different ones, more than the
    // export's reading finds. A reading with fewer records is no evidence:
    // with the data file cut, the export's own reading has none left.
    // Or the export's reading finds no record that fits in a whole window,
    // where another finds one for every entry of it, be it one record
    // shared by all: one reading alone lines up with the records. Not where
    // the block's count ends it at a boundary: then the other reading may be
    // a character of each entry's text read as an offset, where a record
    // happens to lie, over a block whose records are gone or all at 0.
    const bool ownMisfits =
        !endsAtABoundary && own.withRecord == 0 && ownRecordsMisfit(window, end);
    // Another reading's window reaches into the export's next entry: the
    // two are weighed over the same bytes. (Read a byte early, each
    // dataOffset is 256 times the one behind it, and in a data file of
    // small records such offsets hold records too: that next entry's
    // record is one more of the other reading's.)
    const ReadingScore ownSpan = scoreReading(fit, window, end, kReadingWindow + 1);
    for (uint32_t shift = 1; shift < size; ++shift) {
      const ReadingScore other = scoreReading(fit, window + shift, end + size - 1, kReadingWindow);
      // A reading that meets one record alone is what chance gives too
      // (and blocks of one entry, left to the scan, were found less often).
      if (other.records >= 2) otherRecords += other.records;
      // Where the export's reading finds no record at all (its records may
      // have gone with the end of the data file), three in four of the other
      // reading's entries must have one: half is what texts read as offsets
      // into a data file dense with small records find now and then.
      // A whole window, or a block shorter than one: over a long block's
      // last few entries, a large data file takes the offsets other bytes
      // read as often enough for three, and its windows before have spoken.
      const uint64_t share = own.withRecord == 0 ? kReadingMostlyWithoutOwn : kReadingMostly;
      // More records alone are not enough: entries that share records, or
      // lie on the record at 0, show few different ones, and texts or
      // numbers read as offsets into a data file of small records meet more
      // now and then, each on one entry.
      if ((other.lined == kReadingWindow || window == first) && other.records > ownSpan.records &&
          other.withRecord > ownSpan.withRecord && other.records >= kMinRecordsOutOfStep &&
          other.withRecord * share >= other.lined * (share - 1)) {
        return Step::Out;
      }
      // (Every entry but the first, too: the other reading's window may
      // begin in front of its block.)
      if (ownMisfits && other.lined == kReadingWindow && other.withRecord + 1 >= other.lined) {
        return Step::Out;
      }
    }
  }
  // Over a store of short blocks no other reading lines up a window: every
  // few entries a header moves the store's entries to another reading, and
  // the export's reading falls in step with them now and then. A count that
  // runs past the end of the index, over entries the export's reading
  // mostly finds no record for where the other readings together find
  // different records for most (a header's bytes in front of every block
  // or two leave them short of one for each), was read out of step all the
  // same: a block cut by the index's end, read in step with its records
  // lost, leaves other readings a record only by chance, far fewer. (A
  // count that ends inside the index is left to the windows: there the
  // scan's readings of the bytes it then leaves open found fewer entries.)
  return counted > view_.indexSize() && weighed >= kReadingWindow &&
                 ownWithRecord * kReadingMostlyWithoutOwn <= weighed &&
                 otherRecords * kReadingMostly >= weighed
             ? Step::ByTurns
             : Step::In;
}

bool ChainSurvey::ownRecordsMisfit(uint64_t window, uint64_t end) const {
  // Every entry of the window, as the export reads it, has a record that
  // lies past the data file, is cut short by its end, or holds a text that
  // is not well-formed: what other bytes read as entries lead to. (Or the
  // record at 0, which any reading across zero bytes reaches.)
  const uint32_t size = view_.entrySize();
  uint32_t entries = 0;
  for (uint64_t at = window; entries < kReadingWindow && at + size <= end; at += size, ++entries) {
    const uint32_t dataOffset = view_.dataOffset(static_cast<uint32_t>(at));
    const RecordPlace place = view_.recordPlace(dataOffset);
    if (dataOffset != 0 && place.fit == RecordPlace::Fit::Whole &&
        view_.textShape(view_.recordTextToCheck(place)).wellFormed) {
      return false;
    }
  }
  return entries == kReadingWindow;
}

void ChainSurvey::cover(uint64_t begin, uint64_t end) {
  end = std::min<uint64_t>(end, view_.indexSize());
  for (uint64_t at = begin; at < end;) {
    if (at % 64 == 0 && end - at >= 64) {
      coverage_[at / 64] = ~uint64_t{0};
      at += 64;
    } else {
      coverage_[at / 64] |= uint64_t{1} << (at % 64);
      ++at;
    }
  }
}

uint32_t ChainSurvey::nextCoverage(uint32_t at, uint32_t limit, bool covering) const {
  // A word of the bitmap at a time: blocks span thousands of bytes.
  if (at >= limit) return limit;
  const uint64_t flip = covering ? 0 : ~uint64_t{0};
  uint64_t word = (coverage_[at / 64] ^ flip) >> (at % 64) << (at % 64);
  uint64_t base = at / 64 * 64;
  while (word == 0) {
    base += 64;
    if (base >= limit) return limit;
    word = coverage_[base / 64] ^ flip;
  }
  return static_cast<uint32_t>(
      std::min<uint64_t>(base + static_cast<unsigned>(std::countr_zero(word)), limit));
}

bool ChainSurvey::writtenByChain(uint32_t at) const {
  const uint32_t size = view_.entrySize();
  return std::any_of(outOfStep_.begin(), outOfStep_.end(), [&](const ChainBlock& block) {
    const uint64_t first = uint64_t{block.offset} + kBlockHeaderSize;
    return at >= first && (at - first) % size == 0 && (at - first) / size < block.entries;
  });
}

bool ChainSurvey::startsChainBlock(uint32_t offset) const {
  return std::binary_search(starts_.begin(), starts_.end(), offset);
}

const ChainBlock* ChainSurvey::blockEndingAt(uint32_t at) const {
  const uint32_t size = view_.entrySize();
  const auto found = std::lower_bound(
      inStep_.begin(), inStep_.end(), at,
      [size](const ChainBlock& block, uint32_t end) { return block.end(size) < end; });
  return found != inStep_.end() && found->end(size) == at ? &*found : nullptr;
}

bool ChainSurvey::copyOfChainEntry(uint32_t at) {
  const uint32_t size = view_.entrySize();
  const auto hashOf = [this](uint32_t entry) {
    return (view_.dataOffset(entry) * 0x9E3779B1u) >> (32 - offsetHashBits_);
  };
  if (!entriesSorted_) {
    entriesSorted_ = true;
    for (const ChainBlock& block : inStep_) {
      for (uint64_t entry = uint64_t{block.offset} + kBlockHeaderSize;
           entry < block.end(size) && view_.fitsEntry(entry); entry += size) {
        if (!view_.zeroSlot(entry)) entriesByRow_.add(static_cast<uint32_t>(entry));
      }
    }
    entriesByRow_.sort();
    constexpr uint32_t kFewestBits = 16;
    constexpr uint32_t kMostBits = 26;
    offsetHashBits_ = std::clamp<uint32_t>(
        static_cast<uint32_t>(std::bit_width(entriesByRow_.size() * 8)), kFewestBits, kMostBits);
    offsetsSeen_.assign((uint64_t{1} << offsetHashBits_) / 64, 0);
    for (const uint32_t entry : entriesByRow_.offsets()) {
      const uint32_t hash = hashOf(entry);
      offsetsSeen_[hash / 64] |= uint64_t{1} << (hash % 64);
    }
  }
  const uint32_t hash = hashOf(at);
  if ((offsetsSeen_[hash / 64] >> (hash % 64) & 1) == 0) return false;
  return !entriesByRow_.same(at).empty();
}
