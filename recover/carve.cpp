#include "recover/carve.h"

#include <algorithm>

#include "recover/readings.h"
#include "recover/record_spans.h"

namespace {

// A run carries its own evidence when this many different records bear it
// out: a reading that is not the store's finds a record now and then, and
// most often the same one.
constexpr uint64_t kRecordsForEvidence = 3;
// ... provided at least one entry in this many has a record. A reading out
// of step finds one by chance for about one entry in a hundred (its
// dataOffsets, made of text and padding bytes, seldom lead to exactly where
// a record starts); a true reading finds one for every entry whose record
// survives, and one in eight leaves room for a data file cut or zeroed over
// most of a block's records.
constexpr uint64_t kEntriesPerRecordForEvidence = 8;
// Records a run needs when all that places it is a block header before it
// (entries with a record) or a block beside it (different records): one is
// found by chance too often, and two must also lie apart.
constexpr uint64_t kRecordsBesideABlock = 2;
// Different records whose offsets all end in a zero byte before that says
// anything of a reading: one alone does so once in 256.
constexpr uint32_t kRecordsToShowAlignment = 2;
// Records another reading may find by chance in its window, where a run of
// entries that share one record is weighed against it.
constexpr uint32_t kChanceRecords = 1;
// Entries a scan may measure again, for each entry of the index, trying
// blocks inside refused runs. A real store has a few such blocks at most.
constexpr uint64_t kRetriesPerEntry = 4;
// A room holds copies of at most this many entries a split moved to the
// block behind it: the entries looked at for each room stay few.
constexpr uint32_t kMostMovedEntries = 64;
// Blocks back to back that place one another by their counts alone. A
// count read from other bytes ends exactly at a plausible header one time
// in 46 at most, where blocks lie densest (legacy blocks of one entry, 46
// bytes each), and a misread entry's record bears it out about one time in
// a hundred; a misread header where a path may begin (a stretch's start,
// or right behind a block taken) would have to chain on through three more
// such coincidences, each on a record of its own, to make a row in front of
// the true ones: (1/46)^3 and less, against the blocks of one entry a
// single count and record place too weakly to be told from chance.
constexpr uint64_t kBlocksInARow = 4;
// How many entries ahead a block's records are fetched: some hundred
// nanoseconds of memory for each, against the checking of a record.
constexpr uint64_t kPrefetchAhead = 8;

}  // namespace

Carver::Carver(const EntryFit& fit, ChainSurvey& chain, const LinkedBlocks& linked,
               ScanReport& report, const std::function<void(const FoundEntry&)>& onFound)
    : fit_(fit),
      view_(fit.view()),
      chain_(chain),
      indexCut_(report.chainEnd == ChainEnd::PastIndex || report.chainEnd == ChainEnd::HeaderCut ||
                report.chainEnd == ChainEnd::BeforeFirstBlock || report.entriesPastIndex > 0),
      linked_(linked),
      report_(report),
      onFound_(onFound),
      refusedUntil_(fit.view().entrySize(), 0),
      retryBudget_(kRetriesPerEntry * (fit.view().indexSize() / fit.view().entrySize())),
      structureBudget_(retryBudget_),
      cutBudget_(retryBudget_),
      lookedRightUntil_(fit.view().entrySize(), 0),
      others_(fit),
      sortedEntries_(fit.view()),
      sortedVersions_(fit.view(), EntriesByRow::Fields::RowButRecord) {}

uint64_t Carver::blockByStructure(uint32_t at, uint32_t stretchBegin, uint32_t stretchEnd) {
  if (structureBudget_ == 0 || at < stretchBegin + kBlockHeaderSize) return 0;
  const uint32_t header = at - kBlockHeaderSize;
  // In an index cut short, a block whose next one went with the cut links
  // past its end: its count must end where another block begins, not
  // inside entries that go on in its step.
  const uint64_t blockEnd = blockEndOf(header);
  const bool pastTheCut = linksPastTheCut(header) && blockEnd < stretchEnd &&
                          (plausibleHeader(static_cast<uint32_t>(blockEnd)) ||
                           cutByTheIndexEnd(static_cast<uint32_t>(blockEnd))) &&
                          !linked_.insideEntries(header) &&
                          !entriesGoOnAt(static_cast<uint32_t>(blockEnd), stretchEnd);
  if (!pastTheCut && !countEndsAtBlock(header, stretchEnd)) return 0;
  const uint32_t size = view_.entrySize();
  const auto count = static_cast<uint64_t>(view_.entryCount(header));
  if (count < kRecordsBesideABlock) return 0;
  // Zero-filled damage beside the block may have changed its first or last
  // entry: then the habits judge it, as any run.
  if (fit_.zeroDamageMayEndInside(at) ||
      fit_.zeroDamageMayStartInside(static_cast<uint32_t>(at + (count - 1) * size))) {
    return 0;
  }
  RecordsMet met;
  for (uint64_t i = 0; i < std::min(count, kPrefetchAhead); ++i) {
    view_.prefetchRecord(view_.dataOffset(static_cast<uint32_t>(at + i * size)));
  }
  for (uint64_t i = 0; i < count; ++i) {
    // Each entry looked at is paid for from a budget of its own, so that a
    // crafted index of headers stays linear.
    if (structureBudget_ == 0) return 0;
    --structureBudget_;
    const auto entry = static_cast<uint32_t>(at + i * size);
    if (i + kPrefetchAhead < count) {
      view_.prefetchRecord(view_.dataOffset(static_cast<uint32_t>(entry + kPrefetchAhead * size)));
    }
    if (!fit_.wellFormed(entry) || !fit_.recordChecksOut(entry)) return 0;
    // The record at 0, which any reading across zero bytes reaches, is no
    // record of the block's own.
    if (view_.dataOffset(entry) == 0) continue;
    met.add(view_.dataOffset(entry), fit_.recordEnd(entry));
    if (!met.apart()) return 0;
  }
  // Records of their own, two different ones at least, bear the entries
  // out. Entries that all share one record need more than a plausible
  // header behind: a count that ends the stretch.
  if (met.records() >= kRecordsBesideABlock) return count;
  return met.records() == 1 && countEndsStretch(header, stretchEnd) ? count : 0;
}

uint64_t Carver::blocksInARow(uint32_t header, uint32_t stretchEnd) {
  const uint32_t size = view_.entrySize();
  RecordsMet met;
  uint64_t blocks = 0;
  uint64_t at = header;
  uint64_t lastEnd = 0;
  uint64_t recordsBefore = 0;
  uint64_t recordsKept = 0;
  while (at < stretchEnd && plausibleHeader(static_cast<uint32_t>(at))) {
    const auto block = static_cast<uint32_t>(at);
    const uint64_t end = blockEndOf(block);
    if (end > stretchEnd) break;
    const auto first = static_cast<uint32_t>(block + kBlockHeaderSize);
    // Zero-filled damage beside a block may have changed its first or
    // last entry into another's.
    if (fit_.zeroDamageMayEndInside(first) ||
        fit_.zeroDamageMayStartInside(static_cast<uint32_t>(end - size))) {
      break;
    }
    for (uint64_t i = 0; i < kPrefetchAhead && first + i * size < end; ++i) {
      view_.prefetchRecord(view_.dataOffset(static_cast<uint32_t>(first + i * size)));
    }
    bool sound = true;
    for (uint64_t entry = first; sound && entry < end; entry += size) {
      if (entry + kPrefetchAhead * size < end) {
        view_.prefetchRecord(
            view_.dataOffset(static_cast<uint32_t>(entry + kPrefetchAhead * size)));
      }
      // Paid for as the entries of blocks placed by structure.
      if (structureBudget_ == 0) return 0;
      --structureBudget_;
      const auto e = static_cast<uint32_t>(entry);
      // An entry on the record at 0 bears nothing out, but keeps its place
      // in the path: a store's first entry often lies there.
      sound = fit_.wellFormed(e) &&
              (view_.dataOffset(e) == 0 ? fit_.recordChecksOut(e) : fit_.recordBearsOut(e));
      if (sound && view_.dataOffset(e) != 0) met.add(view_.dataOffset(e), fit_.recordEnd(e));
    }
    if (!sound || !met.apart()) break;
    noPathUntil_ = std::max(noPathUntil_, end);
    recordsBefore = recordsKept;
    recordsKept = met.records();
    lastEnd = at;
    at = end;
    ++blocks;
  }
  // The last block's count ends where a plausible header or the stretch's
  // end begins, or that block is none of the path's.
  if (blocks > 0 && at != stretchEnd && !plausibleHeader(static_cast<uint32_t>(at))) {
    --blocks;
    at = lastEnd;
    recordsKept = recordsBefore;
  }
  return blocks >= kBlocksInARow && recordsKept >= kBlocksInARow ? at : 0;
}

bool Carver::entriesGoOnAt(uint32_t at, uint32_t stretchEnd) const {
  // Bytes of an entry read as a header link and count past the end as
  // often as the block the cut went through; but behind a true block's
  // end, its step reads that header and its first entries' texts, whose
  // dataOffsets seldom meet records, let alone three different ones.
  const ReadingScore on = scoreReading(fit_, at, stretchEnd, kReadingWindow);
  return on.records >= kRecordsForEvidence && mostlyBorneOut(on);
}

uint64_t Carver::takeByStructure(uint32_t at, uint32_t stretchBegin, uint32_t stretchEnd) {
  const uint64_t count = blockByStructure(at, stretchBegin, stretchEnd);
  if (count == 0) return 0;
  const uint32_t size = view_.entrySize();
  Run structural;
  structural.begin = at;
  structural.end = static_cast<uint32_t>(at + count * size);
  // Weighed from its first entry off the record at 0, which bears
  // nothing out: a block may begin with many entries on it.
  Run weighed = structural;
  while (weighed.begin + size < weighed.end && view_.dataOffset(weighed.begin) == 0) {
    weighed.begin += size;
  }
  if (otherReadingWins(weighed, stretchEnd)) return 0;
  const uint32_t header = at - kBlockHeaderSize;
  take(header, at, structural.end, linkOf(header), 0, true,
       onFirstRecordStamped(at, structural.end));
  return count;
}

bool Carver::onFirstRecordStamped(uint32_t begin, uint32_t end) const {
  // Its entries on the record at 0 are written where most of them have a
  // timestamp, as in a block on that record alone; else as in any block.
  // Read across padding, a count read from text takes zeros for their
  // dataOffsets and timestamps alike.
  uint64_t onFirst = 0;
  uint64_t unstamped = 0;
  for (uint32_t entry = begin; entry < end; entry += view_.entrySize()) {
    if (view_.dataOffset(entry) != 0) continue;
    ++onFirst;
    unstamped += view_.timestamp(entry) == 0;
  }
  return unstamped * kReadingMostly < onFirst;
}

uint64_t Carver::linkedBlockAt(uint32_t at, uint32_t stretchBegin, uint32_t stretchEnd) const {
  if (at < stretchBegin + kBlockHeaderSize || !linked_.linked(at - kBlockHeaderSize)) return 0;
  const uint32_t size = view_.entrySize();
  const auto count = static_cast<uint64_t>(view_.entryCount(at - kBlockHeaderSize));
  uint64_t entries = 0;
  while (entries < count && uint64_t{at} + (entries + 1) * size <= stretchEnd &&
         fit_.wellFormed(static_cast<uint32_t>(at + entries * size))) {
    ++entries;
  }
  // The last entry may hold the first bytes of zero-filled damage behind
  // it: the links place the block, not what damage did to its entries. One
  // its count ends the block with, whose number is left, may be an entry
  // with an empty text, as in any block. But damage that began inside the
  // number leaves its low bytes as well as an empty text: where the store
  // shows that its entries all have a text, such an entry is the damage's.
  if (entries == 0) return 0;
  const auto last = static_cast<uint32_t>(at + (entries - 1) * size);
  if (fit_.zeroDamageMayStartInside(last) &&
      (entries != count || view_.entryNumber(last) == 0 || fit_.habits().named)) {
    --entries;
  }
  return entries;
}

bool Carver::cutShortBy(uint32_t runEnd, uint32_t stretchEnd) const {
  // A stretch that ends where linked blocks place a block cuts no count:
  // no block of the store runs on over another's header.
  return atChainOrEnd(stretchEnd) && uint64_t{runEnd} + view_.entrySize() > stretchEnd &&
         (runEnd != stretchEnd || stretchEnd == view_.indexSize());
}

Carver::CountCut Carver::countCutAt(uint32_t at, uint32_t runEnd, uint32_t stretchEnd) const {
  const uint32_t header = at - kBlockHeaderSize;
  const int16_t stored = view_.entryCount(header);
  const uint64_t lined = (runEnd - at) / view_.entrySize();
  if (stored < 1 || static_cast<uint64_t>(stored) <= lined) return CountCut::None;
  // One entry before a chain block is too little to cut a count for.
  if (cutShortBy(runEnd, stretchEnd) &&
      (stretchEnd == view_.indexSize() || lined >= kRecordsBesideABlock)) {
    return CountCut::ByStretchEnd;
  }
  if (lined >= kRecordsBesideABlock && zeroDamageAt(runEnd) && plausibleHeader(header)) {
    return CountCut::ByZeros;
  }
  return CountCut::None;
}

bool Carver::tiesAnotherCutCount(const Run& run, CountCut cut, uint32_t stretchBegin,
                                 uint32_t stretchEnd) {
  // Read a byte early, a block's header cut short takes a stray byte before
  // it for its link's low byte and its count's low byte for its count's
  // high one, and its entries take the byte before their dataOffsets for
  // the offsets' low bytes: both readings count on past the cut, and where
  // the early offset meets a record by chance, the bytes cannot tell them
  // apart. Either may be the store's: both are refused.
  const uint32_t size = view_.entrySize();
  const ReadingScore own = scoreReading(fit_, run.begin, run.end, kReadingWindow);
  const uint64_t from =
      std::max<uint64_t>({uint64_t{run.begin} + 1 - size,
                          uint64_t{std::max(stretchBegin, accountedUntil_)} + kBlockHeaderSize});
  for (uint64_t other = from; other < uint64_t{run.begin} + size; ++other) {
    const auto start = static_cast<uint32_t>(other);
    if (start == run.begin || !fit_.looksRight(start)) continue;
    const uint32_t otherEnd = endOfLookingRight(start, stretchEnd);
    if (countCutAt(start, otherEnd, stretchEnd) != cut) continue;
    const ReadingScore score = scoreReading(fit_, start, otherEnd, kReadingWindow);
    if (score.withRecord >= own.withRecord && score.records >= own.records) return true;
  }
  return false;
}

bool Carver::blockStartsAt(uint32_t at, uint32_t stretchBegin, uint32_t stretchEnd) {
  // Its first entry's record bears it out, or its count ends the block
  // exactly where the chain or the index begins or ends, itself or through
  // the count of the block behind it: a count read from other bytes seldom
  // does either. (Where the data file is cut, a block's first record is
  // mostly gone.)
  if (retryBudget_ == 0 || at < stretchBegin + kBlockHeaderSize || !fit_.looksRight(at)) {
    return false;
  }
  const uint32_t header = at - kBlockHeaderSize;
  // Where its first record is gone (the data file cut, or the record
  // damaged), records of its own from the next entry on, two different ones
  // on most of the entries it counts, bear it out as well.
  const bool borne = fit_.recordBearsOut(at) || countsEndStretch(header, stretchEnd);
  if (!borne && !(view_.fitsEntry(uint64_t{at} + view_.entrySize()) &&
                  fit_.recordBearsOut(at + view_.entrySize()))) {
    return false;
  }
  // Its link may lead anywhere, past the index too where the index is cut.
  const uint32_t next = view_.nextBlock(header);
  const int16_t stored = view_.entryCount(header);
  if (stored < 1 || (next != 0 && next < kIndexHeaderSize)) return false;
  const uint32_t size = view_.entrySize();
  const uint64_t blockEnd = blockEndOf(header);
  const uint32_t runEnd = endOfLookingRight(at, stretchEnd);
  if (blockEnd > runEnd && !cutShortBy(runEnd, stretchEnd) && !zeroDamageAt(runEnd)) return false;
  // One entry alone, where a run was refused, is too little to try again.
  const uint64_t cost = (std::min<uint64_t>(blockEnd, runEnd) - at) / size;
  if (cost < kRecordsBesideABlock) return false;
  if (cost > retryBudget_) {
    retryBudget_ = 0;
    return false;
  }
  retryBudget_ -= cost;
  if (borne) return true;
  const Run counted = measure(at, static_cast<uint32_t>(std::min<uint64_t>(blockEnd, runEnd)));
  return counted.records >= kRecordsBesideABlock && mostHaveRecords(counted);
}

Carver::Run Carver::measure(uint32_t begin, uint32_t end) {
  Run run;
  run.begin = begin;
  run.end = end;
  RecordsMet met;
  for (uint32_t at = begin; at < end; at += view_.entrySize()) {
    ++run.entries;
    if (fit_.recordBearsOut(at)) met.add(view_.dataOffset(at), fit_.recordEnd(at));
  }
  run.withRecord = met.withRecord();
  run.records = met.records();
  run.apart = met.apart();
  report_.work.entriesMeasured += run.entries;
  return run;
}

bool Carver::plausibleHeader(uint32_t header) const {
  if (!view_.fitsHeader(header) || view_.entryCount(header) < 1) return false;
  const uint32_t next = view_.nextBlock(header);
  return next == 0 || (next >= kIndexHeaderSize && view_.fitsHeader(next));
}

bool Carver::cutByTheIndexEnd(uint32_t header) {
  if (!linksPastTheCut(header) || blockEndOf(header) <= view_.indexSize()) return false;
  // Its entries look right up to the cut: those of a header read from other
  // bytes soon stop. Paid for as the entries of blocks placed by structure.
  const uint32_t size = view_.entrySize();
  for (uint64_t at = uint64_t{header} + kBlockHeaderSize; view_.fitsEntry(at); at += size) {
    if (structureBudget_ == 0) return false;
    --structureBudget_;
    if (!fit_.looksRight(static_cast<uint32_t>(at))) return false;
  }
  // Bytes of an entry read as a header link past the end as often: a true
  // header never lies inside entries whose records bear them out.
  return !linked_.insideEntries(header);
}

bool Carver::linksPastTheCut(uint32_t header) const {
  if (!indexCut_ || !view_.fitsHeader(header) || view_.entryCount(header) < 1) return false;
  const uint32_t next = view_.nextBlock(header);
  return next >= kIndexHeaderSize && !view_.fitsHeader(next);
}

bool Carver::zeroedSince(uint32_t from, uint32_t at) {
  // Zero bytes only, but for the first bytes of the entry at `from`, inside
  // which the damage may have begun, and the last bytes of the entry before
  // `at`, into which it may have ended (up to its dataOffset's low byte).
  const uint32_t size = view_.entrySize();
  if (at >= from + size && fit_.zeroDamageMayStartInside(from)) from += size;
  if (from != zerosFrom_) {
    zerosFrom_ = from;
    zerosEnd_ = view_.zerosEnd(from);
  }
  const uint64_t needed = at >= from + size ? at - size + kDataOffsetOffset + 1 : at;
  return zerosEnd_ >= needed;
}

uint32_t Carver::zerosBehind(uint32_t at) {
  // Read once for each stretch of zeros: the offsets asked about only grow.
  if (at < paddingFrom_ || at >= paddingEnd_) {
    paddingFrom_ = at;
    paddingEnd_ = static_cast<uint32_t>(view_.zerosEnd(at));
  }
  return paddingEnd_;
}

uint32_t Carver::placedUntil(uint32_t at, uint32_t runEnd, uint32_t stretchEnd) {
  // Another block's header, out of this block's step, ends it: one that
  // could lead a block, whose reading finds records for its first entry and
  // most of the next (two different ones at least), more than this block's step
  // finds over the same bytes; or, where this step finds none there, whose
  // count ends the stretch, itself or through the next block's count. Bytes
  // inside this block's entries read so now and then, with a record here
  // and there, but never outweigh the entries around them.
  const uint32_t size = view_.entrySize();
  // Headers from a header's length before `at` on, the index's first one too.
  const uint64_t from =
      std::max<uint64_t>(kIndexHeaderSize, at >= kBlockHeaderSize ? at + 1 - kBlockHeaderSize : 0);
  // A header inside the run's last entry leads a block behind it.
  for (uint64_t h = from; h < runEnd && h + kBlockHeaderSize + size <= stretchEnd; ++h) {
    const auto header = static_cast<uint32_t>(h);
    const auto first = static_cast<uint32_t>(h + kBlockHeaderSize);
    if ((first - at) % size == 0 || !leadsNextBlock(header) || !fit_.looksRight(first)) continue;
    const bool insideTheRun = h + kBlockHeaderSize + size <= runEnd;
    const uint64_t ownFirst =
        first <= at ? at : at + (uint64_t{first} - at + size - 1) / size * size;
    // Each over the entries it may hold: the header's block over those it
    // counts (behind them lies another block, or room), this one's step up
    // to where its entries stop looking right.
    const uint64_t counted = std::min<uint64_t>(stretchEnd, blockEndOf(header));
    const ReadingScore own =
        scoreReading(fit_, ownFirst, std::min<uint64_t>(counted, runEnd), kReadingWindow);
    const ReadingScore other = scoreReading(fit_, first, counted, kReadingWindow);
    const bool outweighs =
        fit_.recordBearsOut(first) && mostlyBorneOut(other) && other.withRecord > own.withRecord;
    // Or the header holds as blocks do, its count ending its block exactly
    // where another block begins, over bytes this step bears out no better:
    // a block of one entry has one record to show, and a step read on
    // across blocks of one took their headers for entries, on records met
    // by chance and the one at 0 (1,017 rows in a store of 2,000 such).
    if (fit_.recordBearsOut(first) && other.withRecord >= own.withRecord &&
        plausibleHeader(header) && blockEndOf(header) <= stretchEnd &&
        endsAtBlock(static_cast<uint32_t>(blockEndOf(header)), stretchEnd)) {
      return h <= at ? at : static_cast<uint32_t>(at + (h - at) / size * size);
    }
    if (!insideTheRun) continue;
    // A header that links past the end of a cut index is what other bytes
    // read as often: it must be the block the cut went through, or its
    // reading must carry a run's own evidence, three different records,
    // outside entries whose records bear them out. Bytes of an entry read
    // so, whose reading met records by chance, ended a block inside its own
    // entries; a run read from such a header's count on swallowed its block.
    if ((outweighs || (own.withRecord == 0 && countsEndStretch(header, stretchEnd))) &&
        (plausibleHeader(header) || cutByTheIndexEnd(header) ||
         (outweighs && other.records >= kRecordsForEvidence && linksPastTheCut(header) &&
          !linked_.insideEntries(header)))) {
      return h <= at ? at : static_cast<uint32_t>(at + (h - at) / size * size);
    }
  }
  return runEnd;
}

uint32_t Carver::beforeLinkedHeader(uint32_t at, uint32_t end) const {
  // That header's block starts one slot behind the entry, in its step: the
  // entries behind are the block's.
  const uint32_t size = view_.entrySize();
  const uint32_t tail = size - kBlockHeaderSize;
  const uint64_t lastHeader = uint64_t{end} >= kBlockHeaderSize ? end - kBlockHeaderSize + 1 : 0;
  if (uint64_t{at} + tail >= lastHeader) return end;
  const auto limit = static_cast<uint32_t>(lastHeader);
  for (uint32_t h = linked_.linkedFrom(at + tail, limit); h < limit;
       h = linked_.linkedFrom(h + 1, limit)) {
    if ((h - tail - at) % size == 0) return h - tail;
  }
  return end;
}

uint32_t Carver::beforeBlockInStep(uint32_t at, uint32_t end, uint32_t stretchEnd) const {
  // Three headers a count apart are the stride of blocks, where the block
  // between the last two is a small one with a record for every entry.
  // Text read as a header links past a cut and counts some dozens of
  // entries as often as not, over entries that go on in its step or bytes
  // whose reading out of it meets a record now and then.
  const uint32_t size = view_.entrySize();
  const uint32_t tail = size - kBlockHeaderSize;
  const uint32_t indexSize = view_.indexSize();
  for (uint64_t slot = at; slot + size < end; slot += size) {
    const auto header = static_cast<uint32_t>(slot + tail);
    if (!leadsNextBlock(header) || !fit_.recordBearsOut(static_cast<uint32_t>(slot + size))) {
      continue;
    }
    const uint64_t next = blockEndOf(header);
    if (next > stretchEnd || !view_.fitsHeader(next)) continue;
    const auto other = static_cast<uint32_t>(next);
    const int16_t count = view_.entryCount(other);
    if (!leadsNextBlock(other) || count > static_cast<int16_t>(kReadingWindow) ||
        entriesGoOnAt(other, stretchEnd)) {
      continue;
    }
    const uint64_t third = blockEndOf(other);
    if (third > indexSize || entriesGoOnAt(static_cast<uint32_t>(third), indexSize)) {
      continue;
    }
    const ReadingScore block = scoreReading(fit_, next + kBlockHeaderSize, third, kReadingWindow);
    const auto counted = static_cast<uint32_t>(count);
    if (block.lined == counted && block.withRecord == counted) return static_cast<uint32_t>(slot);
  }
  return end;
}

bool Carver::countEndsItsBlock(uint32_t header, bool byRecords) const {
  // Over the index's bytes, those of a chain block read out of step too.
  const uint32_t indexSize = view_.indexSize();
  const int16_t count = view_.entryCount(header);
  const uint64_t end = blockEndOf(header);
  if (count < 1 || end > indexSize || entriesGoOnAt(static_cast<uint32_t>(end), indexSize)) {
    return false;
  }
  if (!byRecords && countEndsAtBlock(header, indexSize)) return true;
  const uint64_t last =
      end - std::min<uint64_t>(static_cast<uint64_t>(count), kReadingWindow) * view_.entrySize();
  return mostlyBorneOut(scoreReading(fit_, last, end, kReadingWindow));
}

bool Carver::contestedByTheHeaderBehind(uint32_t header) const {
  // Read one slot early, a header takes the bytes in front of a block for
  // its first entry, whose last bytes are the block's own header; the
  // entries behind are that block's, and bear out either count as far as
  // they go. The header in front places that entry only where its count
  // ends its block and the other's does not: where the other's ends where
  // its records do, or where this one's does.
  const uint64_t behind = uint64_t{header} + view_.entrySize();
  if (!view_.fitsHeader(behind)) return false;
  const auto other = static_cast<uint32_t>(behind);
  return leadsNextBlock(other) &&
         (!countEndsItsBlock(header, false) || countEndsItsBlock(other, true) ||
          blockEndOf(other) == blockEndOf(header));
}

bool Carver::mostlyBorneOut(const ReadingScore& reading) {
  return reading.records >= kRecordsBesideABlock &&
         reading.withRecord * kReadingMostly >= reading.lined;
}

bool Carver::zeroDamageAt(uint32_t slot) const {
  // The slot is zero bytes only, or the next one is and the damage began
  // inside this one: either way no entry is there.
  return view_.zeroSlot(slot) || view_.zeroSlot(uint64_t{slot} + view_.entrySize());
}

bool Carver::stepBorneOutBehind(uint32_t at, uint32_t stretchEnd) const {
  const uint32_t size = view_.entrySize();
  const uint64_t slot = uint64_t{at} + size;
  if (slot + size > stretchEnd || !view_.fitsEntry(slot + size)) return false;
  const auto behind = static_cast<uint32_t>(slot);
  // Zeros from its timestamp on, and over the whole slot behind: the
  // damage's first bytes, past the dataOffset.
  if (!view_.zeroBytes(slot + kTimestampOffset, size - kTimestampOffset) ||
      !view_.zeroSlot(slot + size) || !fit_.recordBearsOut(at) || !fit_.recordBearsOut(behind)) {
    return false;
  }
  RecordsMet met;
  met.add(view_.dataOffset(at), fit_.recordEnd(at));
  met.add(view_.dataOffset(behind), fit_.recordEnd(behind));
  return met.records() == kRecordsBesideABlock && met.apart();
}

bool Carver::linksToABlock(uint32_t header) const {
  // A link of 0 is read from any zero bytes; one to a header a block can
  // have, or to the chain, seldom is.
  if (!plausibleHeader(header)) return false;
  const uint32_t next = view_.nextBlock(header);
  return next != 0 && (chain_.startsChainBlock(next) || plausibleHeader(next));
}

bool Carver::endsAtBlock(uint32_t runEnd, uint32_t stretchEnd) const {
  // A stretch that ends where linked blocks place a block ends at its
  // header exactly; one that ends at the chain or the index may end inside
  // an entry of a block the chain read out of step.
  if (runEnd == stretchEnd) return true;
  if (uint64_t{runEnd} + view_.entrySize() > stretchEnd) return atChainOrEnd(stretchEnd);
  // A header a block can have, and a first entry its record bears out.
  const uint64_t first = uint64_t{runEnd} + kBlockHeaderSize;
  return first + view_.entrySize() <= stretchEnd && plausibleHeader(runEnd) &&
         fit_.looksRight(static_cast<uint32_t>(first)) &&
         fit_.recordBearsOut(static_cast<uint32_t>(first));
}

bool Carver::headerHolds(uint32_t header, uint64_t count, uint64_t records,
                         uint32_t stretchEnd) const {
  // Its link is one a block can have, and its entries end where another
  // block begins.
  if (!plausibleHeader(header)) return false;
  const auto blockEnd =
      static_cast<uint32_t>(header + kBlockHeaderSize + count * view_.entrySize());
  if (endsAtBlock(blockEnd, stretchEnd)) return true;
  // With the data file cut, the next block's first record may be gone too:
  // its header and first entry then place it, if this block's records are
  // more than one.
  const uint64_t next = uint64_t{blockEnd} + kBlockHeaderSize;
  if (records >= kRecordsBesideABlock && next + view_.entrySize() <= stretchEnd &&
      plausibleHeader(blockEnd) && fit_.looksRight(static_cast<uint32_t>(next))) {
    return true;
  }
  // Or its room begins there: the slot behind its count copies one of its
  // last entries, as moving entries down leaves them (with the data file
  // cut, most of its records may be gone).
  if (roomOfCopiesAt(blockEnd, header, count, stretchEnd)) return true;
  // Or, records or none, the next block's header counts entries that end
  // exactly where a third block, the chain or the stretch begins: two
  // counts in a row that fit are the stride of blocks, not of other bytes.
  return countEndsAtBlock(blockEnd, stretchEnd);
}

bool Carver::roomOfCopiesAt(uint32_t slot, uint32_t header, uint64_t count,
                            uint32_t stretchEnd) const {
  const uint32_t size = view_.entrySize();
  if (uint64_t{slot} + size > stretchEnd || view_.zeroSlot(slot) || view_.dataOffset(slot) == 0) {
    return false;
  }
  // The entry copied has a time or a number, and a row of its own among
  // its neighbours: a header read from other bytes over entries of one
  // text, or over filler, lines up rows that repeat, and the slot behind
  // its count repeats them.
  const uint64_t first = uint64_t{header} + kBlockHeaderSize;
  const uint64_t looked = std::min<uint64_t>(count, kReadingWindow);
  const auto rowOfItsOwn = [&](uint64_t index) {
    const auto entry = static_cast<uint32_t>(first + index * size);
    return (index == 0 || !EntriesByRow::sameRow(view_, entry, entry - size)) &&
           (index + 1 == count || !EntriesByRow::sameRow(view_, entry, entry + size));
  };
  for (uint64_t k = 1; k <= looked; ++k) {
    const auto entry = static_cast<uint32_t>(first + (count - k) * size);
    if (EntriesByRow::sameRow(view_, slot, entry) && timeOrNumber(entry) &&
        rowOfItsOwn(count - k)) {
      return true;
    }
  }
  return false;
}

bool Carver::countMayBeZeroed(uint32_t header) const {
  constexpr uint32_t kCountHighByte = kEntryCountOffset + 1;
  // Damage that ends inside the count or anywhere past it (a header of
  // zero bytes only among them) zeroed the link and every byte before the
  // count too.
  if (view_.zeroBytes(header, kCountHighByte)) return true;
  // Damage that begins inside the count (a count of 256 or more may keep
  // its low byte) runs on over the slot behind the header: the first entry
  // the count still holds, or, where it left 0, the room's first slot,
  // which a writer that removed every entry leaves as it was.
  return view_.zeroBytes(uint64_t{header} + kCountHighByte,
                         kBlockHeaderSize - kCountHighByte + uint64_t{view_.entrySize()});
}

bool Carver::countShowsRemovals(uint32_t header) const {
  // A header read inside entries, where a damaged link or firstBlock led
  // the chain, counts whatever those bytes say: the entries behind its
  // count are the rest of the block it lies in.
  return !countMayBeZeroed(header) && !linked_.insideEntries(header);
}

bool Carver::roomHoldsRemoved(uint32_t header, uint64_t taken) const {
  const int16_t stored = view_.entryCount(header);
  return stored >= 0 && taken == static_cast<uint64_t>(stored) && countShowsRemovals(header);
}

bool Carver::anotherStepHolds(uint32_t header, uint32_t stretchEnd) const {
  const uint32_t size = view_.entrySize();
  const uint64_t from = std::max<uint64_t>(kIndexHeaderSize, uint64_t{header} + 1 - size);
  for (uint64_t h = from; h < uint64_t{header} + size && view_.fitsHeader(h); ++h) {
    const auto other = static_cast<uint32_t>(h);
    if (other == header || view_.entryCount(other) < static_cast<int16_t>(kRecordsBesideABlock)) {
      continue;
    }
    // Where another block begins, or the room behind this one.
    if (countEndsAtBlock(other, stretchEnd) ||
        (plausibleHeader(other) && view_.zeroSlot(blockEndOf(other)))) {
      return true;
    }
  }
  return false;
}

bool Carver::cutBlockWithinAnEntry(uint32_t header) {
  const uint32_t size = view_.entrySize();
  const uint64_t from =
      std::max<uint64_t>(kIndexHeaderSize, header + 1 >= size ? uint64_t{header} + 1 - size : 0);
  for (uint64_t h = from; h < uint64_t{header} + size && view_.fitsHeader(h); ++h) {
    if (h != header && cutByTheIndexEnd(static_cast<uint32_t>(h))) return true;
  }
  return false;
}

bool Carver::countEndsStretch(uint32_t header, uint32_t stretchEnd) const {
  return plausibleHeader(header) && blockEndOf(header) == stretchEnd;
}

bool Carver::countsEndStretch(uint32_t header, uint32_t stretchEnd) const {
  if (countEndsStretch(header, stretchEnd)) return true;
  if (!plausibleHeader(header)) return false;
  const uint64_t end = blockEndOf(header);
  return end < stretchEnd && countEndsStretch(static_cast<uint32_t>(end), stretchEnd);
}

bool Carver::countEndsAtBlock(uint32_t header, uint32_t stretchEnd) const {
  if (!plausibleHeader(header)) return false;
  const uint64_t end = blockEndOf(header);
  return end == stretchEnd || (end < stretchEnd && plausibleHeader(static_cast<uint32_t>(end)));
}

bool Carver::otherReadingWins(const Run& run, uint32_t stretchEnd) {
  // Where the store shows that its records do not sit at offsets ending in
  // a zero byte, a run whose first different dataOffsets (two at least) all
  // do is read a few bytes early: it takes that byte from the zeros before
  // each entry. One shared record tells nothing, and neither does the
  // record at 0.
  const uint32_t size = view_.entrySize();
  if (fit_.habits().offsetsUnaligned) {
    bool aligned = true;
    uint32_t different = 0;
    uint32_t previous = 0;
    for (uint32_t at = run.begin; at < run.end && different < kReadingWindow; at += size) {
      const uint32_t offset = view_.dataOffset(at);
      if (offset == 0 || offset == previous) continue;
      aligned = aligned && (offset & 0xFF) == 0;
      previous = offset;
      ++different;
    }
    if (aligned && different >= kRecordsToShowAlignment) return true;
  }
  const ReadingScore own = scoreReading(fit_, run.begin, run.end, kReadingWindow);
  // Another reading of the run's own bytes finds more entries with a record:
  // none can where every entry of the run's window has one.
  if (own.withRecord >= kReadingWindow) return false;
  const uint64_t othersEnd = std::min<uint64_t>(stretchEnd, uint64_t{run.end} + size - 1);
  return others_.findsMoreThan(run.begin, othersEnd, own.withRecord);
}

bool Carver::onOneSharedRecord(const Run& run, uint32_t stretchEnd) {
  // Every entry of a window, each a different row, bears out one record,
  // and no other reading finds a record for more than one entry of its own
  // window: bytes misread as a dataOffset are seldom the same in eight
  // entries in a row, and where they are (a constant field read out of
  // step), the true reading beside them finds its records too.
  if (run.records != 1 || run.withRecord != run.entries || run.entries < kReadingWindow ||
      !run.apart) {
    return false;
  }
  const uint32_t size = view_.entrySize();
  for (uint32_t i = 1; i < kReadingWindow; ++i) {
    for (uint32_t j = 0; j < i; ++j) {
      if (EntriesByRow::sameRow(view_, run.begin + i * size, run.begin + j * size)) return false;
    }
  }
  const uint64_t othersEnd = std::min<uint64_t>(stretchEnd, uint64_t{run.end} + size - 1);
  return !others_.findsMoreThan(run.begin, othersEnd, kChanceRecords);
}

uint32_t Carver::endOfLookingRight(uint32_t at, uint32_t end) {
  // Offsets only grow, so an earlier run of the phase that reaches past
  // `at` holds it: it was measured by the same stretch's end.
  uint32_t& until = lookedRightUntil_[at % view_.entrySize()];
  if (until <= at) {
    until = at;
    while (uint64_t{until} + view_.entrySize() <= end && fit_.looksRight(until)) {
      until += view_.entrySize();
    }
  }
  return until;
}

FoundLink Carver::linkOf(uint32_t header) const {
  const uint32_t next = view_.nextBlock(header);
  if (next == 0) return FoundLink::None;
  return chain_.startsChainBlock(next) ? FoundLink::IntoChain : FoundLink::OutsideChain;
}

bool Carver::copyOfEarlierEntry(uint32_t at, uint32_t first, uint64_t end, bool versions) {
  // The entries of the range in index order, so that the first of a row
  // comes first; a slot of zero bytes only is no entry to copy: damage made
  // it.
  const auto sortRange = [&](EntriesByRow& sorted) {
    sorted.clear();
    for (uint64_t entry = first; entry < end && view_.fitsEntry(entry);
         entry += view_.entrySize()) {
      if (!view_.zeroSlot(entry)) sorted.add(static_cast<uint32_t>(entry));
    }
    sorted.sort();
  };
  if (sortedFirst_ != first || sortedEnd_ != end) {
    sortedFirst_ = first;
    sortedEnd_ = end;
    sortRange(sortedEntries_);
    versionsSorted_ = false;
  }
  const std::span<const uint32_t> same = sortedEntries_.same(at);
  if (!same.empty() && same.front() < at) return true;
  // An entry as it was before its record was written anew, left in the
  // room behind its block's count: its time, number and text tell it,
  // unless both are 0, as zero-filled damage leaves them. Not inside a run
  // no count ends: a store may give many entries one time, a few numbers
  // and a text for each (dates alone, incoming and outgoing).
  if (!versions || !timeOrNumber(at)) return false;
  if (!versionsSorted_) {
    versionsSorted_ = true;
    sortRange(sortedVersions_);
  }
  const std::span<const uint32_t> version = sortedVersions_.same(at);
  return !version.empty() && version.front() < at;
}

bool Carver::copyCutByZeros(uint32_t at, uint32_t first) const {
  const uint32_t size = view_.entrySize();
  if (!view_.fitsEntry(uint64_t{at} + size) || !view_.zeroSlot(uint64_t{at} + size)) return false;
  const std::span<const uint8_t> cut = view_.entryField(at);
  const uint32_t unit = view_.layout() == StoreLayout::Current ? 2 : 1;
  // The text's length in whole units; what follows it is zeros to the end.
  uint32_t length = 0;
  while (length + unit <= cut.size() && (cut[length] != 0 || cut[length + unit - 1] != 0)) {
    length += unit;
  }
  // An empty text copies nothing: any entry's text begins with it.
  if (length == 0 || length + unit > cut.size()) return false;
  for (size_t i = length; i < cut.size(); ++i) {
    if (cut[i] != 0) return false;
  }
  for (uint32_t entry = first; entry < at; entry += size) {
    const std::span<const uint8_t> text = view_.entryField(entry);
    if (view_.dataOffset(entry) == view_.dataOffset(at) &&
        view_.timestamp(entry) == view_.timestamp(at) &&
        view_.entryNumber(entry) == view_.entryNumber(at) &&
        std::equal(cut.begin(), cut.begin() + length, text.begin()) &&
        (text[length] != 0 || text[length + unit - 1] != 0)) {
      return true;
    }
  }
  return false;
}

bool Carver::movedInto(uint32_t slots, uint32_t moved, uint64_t header) const {
  const uint32_t size = view_.entrySize();
  const uint64_t first = header + kBlockHeaderSize;
  if (!view_.fitsEntry(first + uint64_t{moved - 1} * size)) return false;
  // Each on a record of its own: padding read out of step makes rows on the
  // record at 0 again and again. (The dataOffsets first: most slots differ
  // there.)
  const auto copies = [&](uint32_t k) {
    const uint32_t slot = slots + k * size;
    const auto copied = static_cast<uint32_t>(first + k * size);
    return view_.dataOffset(slot) != 0 && view_.dataOffset(slot) == view_.dataOffset(copied) &&
           EntriesByRow::sameRow(view_, slot, copied);
  };
  if (!copies(0)) return false;
  // A header that counts them, or one of the chain's, which zeroed damage
  // may have taken.
  const auto at = static_cast<uint32_t>(header);
  if (!chain_.startsChainBlock(at) &&
      (!leadsNextBlock(at) || view_.entryCount(at) < static_cast<int64_t>(moved))) {
    return false;
  }
  for (uint32_t k = 1; k < moved; ++k) {
    if (!copies(k)) return false;
  }
  return true;
}

uint64_t Carver::pastZeroSlots(uint64_t at, uint64_t end) const {
  while (at + view_.entrySize() <= end && view_.zeroSlot(at)) at += view_.entrySize();
  return at;
}

uint32_t Carver::skipMovedEntries(uint32_t at, uint32_t end) {
  // The block behind may begin a stretch of its own, placed by links. The
  // room's unused slots, zero bytes only, may lie between.
  const uint32_t size = view_.entrySize();
  for (uint32_t moved = 1; moved <= kMostMovedEntries; ++moved) {
    const uint64_t slot = uint64_t{at} + uint64_t{moved} * size;
    if (slot > end) return at;
    const bool unused = view_.fitsEntry(slot) && view_.zeroSlot(slot);
    const uint64_t header = unused ? pastZeroSlots(slot, end) : slot;
    if (header <= end && movedInto(at, moved, header)) {
      report_.copies += moved;
      return static_cast<uint32_t>(header);
    }
    if (unused) return at;
  }
  return at;
}

uint32_t Carver::movedBefore(uint32_t begin, uint32_t end) const {
  const uint32_t size = view_.entrySize();
  const uint64_t header = pastZeroSlots(end, view_.indexSize());
  for (uint32_t moved = 1; moved <= kMostMovedEntries && begin + uint64_t{moved} * size < end;
       ++moved) {
    if (movedInto(end - moved * size, moved, header)) return moved;
  }
  return 0;
}

uint32_t Carver::skipCopies(uint32_t at, uint32_t end, const Block& block) {
  // Most rooms hold no copy: the first slot is looked up among the block's
  // entries one by one before they are sorted for the rest.
  const uint32_t size = view_.entrySize();
  const uint64_t first = uint64_t{block.offset} + kBlockHeaderSize;
  const auto firstEntry = static_cast<uint32_t>(first);
  // A row on the record at 0 copies nothing a writer moved, alone: padding
  // read out of step makes the same row again and again. One that a copy
  // follows lies among the copies: the block's entry on that record was
  // moved with the others.
  const auto copyHere = [&](uint32_t slot) {
    return !view_.zeroSlot(slot) && view_.dataOffset(slot) != 0;
  };
  const auto onFirstRecord = [&](uint32_t slot) {
    return !view_.zeroSlot(slot) && view_.dataOffset(slot) == 0 &&
           uint64_t{slot} + 2 * uint64_t{size} <= end && copyHere(slot + size);
  };
  if (uint64_t{at} + size > end) return at;
  if (const uint32_t movedEnd = skipMovedEntries(at, end); movedEnd != at) return movedEnd;
  const uint32_t probe = onFirstRecord(at) ? at + size : at;
  if (!copyHere(probe)) return at;
  bool any = false;
  for (uint64_t entry = first; !any && entry < block.end && view_.fitsEntry(entry); entry += size) {
    any = !view_.zeroSlot(entry) &&
          (EntriesByRow::sameRow(view_, static_cast<uint32_t>(entry), probe) ||
           (timeOrNumber(probe) && EntriesByRow::sameRow(view_, static_cast<uint32_t>(entry), probe,
                                                         EntriesByRow::Fields::RowButRecord)));
  }
  if (!any) return at;
  while (uint64_t{at} + size <= end) {
    const bool copy =
        (copyHere(at) && copyOfEarlierEntry(at, firstEntry, block.end, true)) ||
        (onFirstRecord(at) && copyOfEarlierEntry(at + size, firstEntry, block.end, true) &&
         copyOfEarlierEntry(at, firstEntry, block.end, true));
    if (!copy) break;
    ++report_.copies;
    at += size;
  }
  return at;
}

bool Carver::mostHaveTimeOrNumber(const Run& run) const {
  uint64_t withEither = 0;
  for (uint32_t at = run.begin; at < run.end; at += view_.entrySize())
    withEither += timeOrNumber(at);
  return withEither * kReadingMostly >= run.entries && withEither > 0;
}

bool Carver::onFirstRecordAlone(const Run& run) const {
  // A reading across padding takes zeros for each entry's dataOffset, and
  // for the timestamp behind it too: most entries of a store have one.
  uint64_t unstamped = 0;
  for (uint32_t at = run.begin; at < run.end; at += view_.entrySize()) {
    if (!fit_.looksRight(at) || !fit_.recordChecksOut(at)) return false;
    unstamped += view_.timestamp(at) == 0;
  }
  return run.entries > 0 && run.withRecord == 0 && unstamped * kReadingMostly < run.entries;
}

void Carver::take(uint32_t placeOffset, uint32_t begin, uint32_t end, FoundLink link,
                  uint32_t block, bool headed, bool onFirstRecord) {
  FoundPlace place;
  place.offset = placeOffset;
  place.length = end - placeOffset;
  place.link = link;
  place.block = block;
  const uint32_t size = view_.entrySize();
  const bool headerInFront = headed && uint64_t{placeOffset} + kBlockHeaderSize == begin;
  for (uint32_t at = begin; at < end; at += size) {
    // An entry whose record lies at 0 is written only in a block on that
    // record alone, between two that records bear out, or numbered in turn
    // between its two: any reading across padding reaches that record.
    // A block's header stands in for the neighbour its first entry lacks
    // (damage that ends inside that entry would have taken the header too);
    // nothing stands in behind its last, where damage may begin. Where that
    // entry's last bytes are another header, and nothing shows this one's
    // count to be the block's rather than that one's, only its own record
    // places it: read one slot early, a header counts the bytes in front of
    // a block as its first entry.
    const auto bracketed = [&] {
      const bool before = at >= begin + size ? fit_.recordBearsOut(at - size) : headed;
      return before && at + size < end && fit_.recordBearsOut(at + size);
    };
    const auto inTurn = [&] { return at >= begin + size && at + size < end && fit_.inTurn(at); };
    const bool written =
        at == begin && headerInFront && contestedByTheHeaderBehind(placeOffset)
            ? fit_.recordBearsOut(at)
            : fit_.recordChecksOut(at) &&
                  (view_.dataOffset(at) != 0 || onFirstRecord || bracketed() || inTurn());
    if (!written || chain_.writtenByChain(at)) continue;
    if (chain_.copyOfChainEntry(at)) {
      ++report_.copies;
      continue;
    }
    FoundEntry found;
    found.indexOffset = at;
    found.row = view_.storedRow(at, view_.recordPlace(view_.dataOffset(at)));
    found.row.ordinal = ++report_.foundEntries;
    onFound_(found);
    ++place.entries;
  }
  noteStray(accountedUntil_, placeOffset);
  accountedUntil_ = std::max(accountedUntil_, end);
  if (place.entries == 0) return;
  ScanReport::LinkTally& tally = report_.byLink[static_cast<size_t>(link)];
  tally.entries += place.entries;
  if (place.hasHeader() && lastCountedHeader_ == placeOffset) {
    if (!report_.places.empty() && report_.places.back().offset == placeOffset) {
      report_.places.back().entries += place.entries;
      report_.places.back().length = place.length;
    }
    return;
  }
  lastCountedHeader_ = place.hasHeader() ? std::optional<uint32_t>(placeOffset) : std::nullopt;
  ++tally.places;
  ++report_.foundPlaceCount;
  if (report_.places.size() < ScanReport::kMaxPlaces) report_.places.push_back(place);
}

void Carver::noteStray(uint32_t begin, uint32_t end) {
  if (end <= begin) return;
  report_.strayBytes += end - begin;
  ++report_.strayStretches;
}

void Carver::carve(uint32_t begin, uint32_t end) {
  const uint32_t size = view_.entrySize();
  accountedUntil_ = begin;
  uint32_t at = begin;
  // Where the room behind a block starts, and that block.
  uint32_t roomAt = 0;
  Block roomOf;
  // Where the entries of a chain block whose header is zero bytes only
  // would start: the chain places that block, and zeroed damage over its
  // header has taken its count (zero) but left the entries, or those the
  // damage did not reach. The block goes on in that phase across zeroed
  // stretches; placedReach is where its entries taken so far end.
  uint32_t zeroedHeaderEnd = 0;
  uint32_t placedReach = 0;
  uint32_t zeroedHeader = 0;
  uint32_t structureEnd = 0;
  // Where a header ended the block the chain placed behind its zeroed one.
  uint32_t placedBound = 0;
  // A block whose count shows no damage, read in step by the export or
  // placed by its own header: what lies in its room besides copies are
  // entries its writer removed (lowering the count leaves them whole, with
  // their records), which the store no longer holds. A run without a
  // header has no count to tell that.
  uint32_t removedBehind = 0;
  if (const ChainBlock* chainBlock = chain_.blockEndingAt(begin)) {
    roomOf = {chainBlock->offset, chainBlock->entries, chainBlock->end(size)};
    roomAt = begin;
    if (countShowsRemovals(chainBlock->offset)) removedBehind = chainBlock->offset;
    // Zero bytes inside the entries a block's header counts, where the
    // chain's damaged link led, are no header: that count ran over them.
    if (chainBlock->entries == 0 && view_.zeroBytes(chainBlock->offset, kBlockHeaderSize) &&
        countCutByChainAt_ != chainBlock->offset) {
      zeroedHeaderEnd = placedReach = begin;
      zeroedHeader = chainBlock->offset;
    }
  }
  if (pending_.entries > 0 && begin < pending_.end) {
    // The rest of a block a chain block cut, in its phase, up to its count;
    // then its room, where copies of all its entries are told.
    const uint64_t first = uint64_t{pending_.offset} + kBlockHeaderSize;
    const uint64_t from = first + (uint64_t{begin} - first + size - 1) / size * size;
    uint64_t until = from;
    while (until + size <= std::min<uint64_t>(pending_.end, end)) until += size;
    if (until > from) {
      take(pending_.offset, static_cast<uint32_t>(from), static_cast<uint32_t>(until),
           linkOf(pending_.offset), 0, true, false);
    }
    // A chain block inside its last entry leaves none of them here, but
    // its room all the same: copies of entries before the cut are copies.
    if (until > from || until == pending_.end) {
      roomOf = pending_;
      removedBehind = roomHoldsRemoved(pending_.offset, pending_.entries) ? pending_.offset : 0;
      at = static_cast<uint32_t>(until);
      roomAt = until == pending_.end ? at : 0;
    }
  }
  pending_ = {};
  while (uint64_t{at} + size <= end) {
    // A block of no entries has a room too: what removing its last entry
    // left behind.
    if (at == roomAt && roomAt != 0) {
      // Unused slots, zero bytes only, leave the room going on behind them.
      // Behind a block outside the chain they may also be zero-filled
      // damage that took the next block's header, whose entries lie behind
      // them in this step (a chain block's zeroed header the chain itself
      // names): entries a writer removed lie right behind the count.
      if (uint64_t{at} + size <= end && view_.zeroSlot(at)) {
        if (removedBehind != 0 && !chain_.startsChainBlock(removedBehind)) removedBehind = 0;
        at = roomAt = at + size;
        continue;
      }
      // What moving entries down leaves behind a block: copies of them.
      const uint32_t copiesEnd = skipCopies(at, end, roomOf);
      if (copiesEnd != at) {
        accountedUntil_ = std::max(accountedUntil_, copiesEnd);
        at = roomAt = copiesEnd;
        continue;
      }
    }
    // Structure outranks habits: a block its header places exactly, whose
    // entries are well-formed and whose records check out, is taken however
    // its entries fill the bytes the store's habits say. Another reading of
    // its bytes that finds more records still outweighs it: a header read a
    // few bytes early, over entries whose text tails read as offsets of
    // records, can hold all that too.
    // Behind a block placed by structure, its count ended at another
    // header: the block that header leads is tried first. So is the block
    // whose header begins a stretch, where linked blocks place one.
    if (((at == roomAt && at == structureEnd) || at == begin) && plausibleHeader(at) &&
        uint64_t{at} + kBlockHeaderSize + size <= end) {
      if (const uint64_t count = takeByStructure(at + kBlockHeaderSize, begin, end)) {
        roomOf = {at, count, at + kBlockHeaderSize + count * size};
        removedBehind = roomHoldsRemoved(at, count) ? at : 0;
        at = roomAt = structureEnd = static_cast<uint32_t>(roomOf.end);
        continue;
      }
    }
    // Where a path of blocks may begin (the stretch's start, or right
    // behind a block taken), blocks back to back that place one another
    // by their counts are taken, however few entries each holds (a block
    // one count places is taken so first: it costs fewer reads). A path
    // looked for once is not looked for again from its later blocks.
    if ((at == begin || (at == roomAt && roomAt != 0) || (at == placedReach && placedReach != 0) ||
         (at == placedBound && placedBound != 0)) &&
        at >= noPathUntil_ && plausibleHeader(at)) {
      if (const uint64_t pathEnd = blocksInARow(at, end)) {
        for (uint32_t header = at; header < pathEnd;) {
          const auto blockEnd = static_cast<uint32_t>(blockEndOf(header));
          take(header, header + kBlockHeaderSize, blockEnd, linkOf(header), 0, true,
               onFirstRecordStamped(header + kBlockHeaderSize, blockEnd));
          roomOf = {header, static_cast<uint64_t>(view_.entryCount(header)), blockEnd};
          header = blockEnd;
        }
        at = roomAt = structureEnd = static_cast<uint32_t>(pathEnd);
        continue;
      }
    }
    // A header that linked blocks place is no entry's bytes: its block's
    // first entry is the first offset worth a look.
    if (at == begin && linked_.linked(at) && uint64_t{at} + kBlockHeaderSize + size <= end) {
      at += kBlockHeaderSize;
      continue;
    }
    if (const uint64_t count = takeByStructure(at, begin, end)) {
      roomOf = {at - kBlockHeaderSize, count, at + count * size};
      removedBehind = roomHoldsRemoved(roomOf.offset, count) ? roomOf.offset : 0;
      structureEnd = static_cast<uint32_t>(roomOf.end);
      at = roomAt = static_cast<uint32_t>(roomOf.end);
      continue;
    }
    // A block of a chain of linked blocks: its header's links place it,
    // and its entries are taken as far as they are well-formed.
    if (const uint64_t count = linkedBlockAt(at, begin, end)) {
      const uint32_t header = at - kBlockHeaderSize;
      const auto blockEnd = static_cast<uint32_t>(at + count * size);
      // Entries on the record at 0 are written as in any block: a header
      // misread where a lost one began links into a chain too, and its
      // entries read padding as dataOffsets.
      const Run block = measure(at, blockEnd);
      const bool onFirstRecord = count >= kRecordsBesideABlock && onFirstRecordAlone(block);
      take(header, at, blockEnd, linkOf(header), 0, true, onFirstRecord);
      roomOf = {header, count, blockEnd};
      removedBehind = roomHoldsRemoved(header, count) ? header : 0;
      at = roomAt = blockEnd;
      // A chain block read out of step over its entries cut it: it goes on
      // behind that chain block, up to its count.
      if (uint64_t{blockEnd} + size > end && end != view_.indexSize() && chain_.covered(end) &&
          count < static_cast<uint64_t>(view_.entryCount(header))) {
        pending_ = {header, static_cast<uint64_t>(view_.entryCount(header)), blockEndOf(header)};
      }
      continue;
    }
    // Zero-filled damage over a chain header may end inside its first
    // entry's dataOffset, as it may inside any entry behind a zero slot:
    // with its reserved byte and the dataOffset's low byte zero, the entry
    // is not written, lest it be written with another record. On the
    // record at 0 it is, where the entry behind it is too.
    const auto onFirstRecordWithNext = [&] {
      return view_.dataOffset(at) == 0 && view_.fitsEntry(uint64_t{at} + size) &&
             view_.dataOffset(at + size) == 0;
    };
    const bool damageEndsInFirst = at == zeroedHeaderEnd &&
                                   view_.zeroBytes(at, kDataOffsetOffset + 1) &&
                                   !onFirstRecordWithNext();
    if ((at < refusedUntil_[at % size] && !blockStartsAt(at, begin, end)) || !fit_.looksRight(at) ||
        fit_.zeroDamageMayEndInside(at) || damageEndsInFirst) {
      // No entry starts where a slot of zero bytes only would: across
      // padding, the next offset worth a look is the last slot's behind it.
      at = view_.zeroSlot(at) ? std::max(at + 1, zerosBehind(at) - size + 1) : at + 1;
      continue;
    }
    uint32_t runEnd = endOfLookingRight(at, end);
    const uint32_t lookedRightUntil = runEnd;
    // Where a refusal of this run refuses its phase up to.
    uint32_t refuseUntil = lookedRightUntil;

    // A block header just before, whose count the run holds; or which
    // counts more entries than are left where the stretch ends: a block cut
    // short by the end of the index, or by a chain block read out of step
    // over its entries. (A count that runs on into a chain block that starts
    // right behind an entry is not its block's.) Or a plausible header
    // whose entries (two at least) end at zero bytes: zeroed damage cut
    // them. Unless it links to a block, its entries need records of their
    // own to be its block's (below).
    uint64_t count = 0;
    CountCut cut = CountCut::None;
    bool cutShort = false;
    bool cutByZerosUnlinked = false;
    bool cutByTheChain = false;
    // A header never lies inside entries: bytes of the entries taken last
    // that read as one lead nothing.
    if (at >= begin + kBlockHeaderSize && at - kBlockHeaderSize >= accountedUntil_) {
      const uint32_t header = at - kBlockHeaderSize;
      const int16_t stored = view_.entryCount(header);
      const uint64_t lined = (runEnd - at) / size;
      cut = countCutAt(at, runEnd, end);
      cutShort = cut != CountCut::None;
      cutByZerosUnlinked = cut == CountCut::ByZeros && !linksToABlock(header);
      cutByTheChain = cut == CountCut::ByStretchEnd && end != view_.indexSize();
      // Records or none, a header that could lead a block, whose entries
      // line up to the chain block, counts on over it.
      if (cutByTheChain && plausibleHeader(header)) countCutByChainAt_ = end;
      if (stored >= 1 && (static_cast<uint64_t>(stored) <= lined || cutShort)) {
        count = std::min<uint64_t>(static_cast<uint64_t>(stored), lined);
      }
    }
    // The last entry before a zero-filled stretch may hold the damage's
    // first bytes, unless a header counts it exactly as its block's last.
    if (fit_.zeroDamageMayStartInside(runEnd - size) && (cutShort || count * size != runEnd - at)) {
      runEnd -= size;
      count = std::min<uint64_t>(count, (runEnd - at) / size);
    }
    const bool behind = at == roomAt && roomAt != 0;
    // Where the entries that line up end, or (below) where the records do.
    bool endsAt = endsAtBlock(runEnd, end);
    uint64_t copiesAtEnd = 0;
    Run run;
    // Behind a zeroed chain header, the entries whose records check out,
    // one after another from the first: the chain placed their block.
    const bool placedByChain =
        zeroedHeaderEnd != 0 && (at - zeroedHeaderEnd) % size == 0 &&
        (at == zeroedHeaderEnd || (at > placedReach && zeroedSince(placedReach, at)));
    // Between zero-filled stretches, one entry of that block may be all the
    // damage left whole: the slot behind it bears its step out.
    bool loneButBorneBehind = false;
    if (placedByChain) {
      count = 0;  // what lies before is the damage, not a header
      // Up to the last entry a record bears out: behind the block, bytes
      // of its room read as entries on the record at 0 too, and stale
      // copies end the run only where they end it. A block whose entries
      // all share that record keeps them all.
      // An entry whose record does not check out (damage inside it, or a
      // record the data file lost) ends no block the chain placed: its
      // entries go on to the last a record bears out.
      uint32_t last = at;
      uint32_t borne = at;
      const uint32_t bound = placedUntil(at, runEnd, end);
      // A header there ends the block the chain placed: where a path of
      // blocks may begin, whatever becomes of this run.
      if (bound < runEnd) placedBound = bound;
      while (last < bound && fit_.recordChecksOut(last)) last += size;
      for (uint32_t entry = at; entry < bound; entry += size) {
        if (fit_.recordBearsOut(entry)) borne = entry + size;
      }
      run = measure(at, borne != at ? borne : last);
      loneButBorneBehind = run.entries == 1 && run.withRecord == 1 && stepBorneOutBehind(at, end);
    } else if (count > 0) {
      run = measure(at, static_cast<uint32_t>(at + count * size));
    } else {
      // Without a header to count them, the run is what records bear out:
      // from the first entry a record bears out to the last. The entries
      // around have no record to write, or one at 0 that no neighbour
      // vouches for, and may be another block read out of step.
      uint32_t first = at;
      while (first < runEnd && !fit_.recordBearsOut(first)) first += size;
      if (first != at) {
        // Carving goes on from here: what lies before the first record may
        // be entries of another reading.
        refusedUntil_[at % size] = first;
        ++at;
        continue;
      }
      uint32_t last = runEnd;
      while (last > first && !fit_.recordBearsOut(last - size)) last -= size;
      run = measure(first, last);
    }
    // A count cut short by the stretch ends no block exactly. A header
    // holds by structure where its count ends the block where another one,
    // the chain or the index begins; or, more weakly, where the entries that
    // look right end.
    const bool holdsByStructure =
        count > 0 && !cutShort && headerHolds(at - kBlockHeaderSize, count, run.records, end);
    const bool holds =
        holdsByStructure || (count > 0 && !cutShort && plausibleHeader(at - kBlockHeaderSize) &&
                             at + count * size == lookedRightUntil);
    // A block whose entries all share the data file's first record: the
    // header alone places it.
    // One entry on the first record is what a header read from other bytes
    // over padding places too often.
    // A header that holds only where the entries that look right end yields
    // to one of another step, within an entry of it, whose count ends its
    // block exactly where another block or a room begins: read a few bytes
    // early, a
    // block's header takes the padding before it for a link of 0 and its
    // link's high byte for a count, over entries that take that padding for
    // dataOffsets of 0 (a data file cut short leaves the true reading no
    // record to show).
    // So does any such header that is the block the cut went through: its
    // link's high bytes may count exactly up to the index's end.
    const bool onFirstRecord = (holdsByStructure || placedByChain ||
                                (holds && !anotherStepHolds(at - kBlockHeaderSize, end))) &&
                               run.entries >= kRecordsBesideABlock && onFirstRecordAlone(run) &&
                               (placedByChain || !cutBlockWithinAnEntry(at - kBlockHeaderSize));
    const auto evidenceFor = [&](const Run& r) {
      return onFirstRecord ||
             // Zero bytes the chain was led into read as a zeroed header too:
             // where no record bears its entries out, they need timestamps.
             (placedByChain &&
              ((r.entries >= kRecordsBesideABlock && r.withRecord > 0) || loneButBorneBehind)) ||
             (r.entries > 0 && r.withRecord > 0 && r.apart &&
              ((r.records >= kRecordsForEvidence &&
                r.withRecord * kEntriesPerRecordForEvidence >= r.entries) ||
               (count > 0 &&
                // One record, and a count that ends only where the entries that
                // look right end, is too little: a header read from other bytes
                // over a lost block does as much now and then.
                ((holds && (r.withRecord >= kRecordsBesideABlock || holdsByStructure)) ||
                 // Unlinked, a count cut by zeros needs three different
                 // records: texts read as dataOffsets meet two by turns.
                 (mostHaveRecords(r) &&
                  (cutByZerosUnlinked ? r.records >= kRecordsForEvidence
                                      : r.withRecord >= std::min(count, kRecordsBesideABlock)) &&
                  // A small count that ends nowhere a block's count does is
                  // read from the high bytes of any small dataOffset, its
                  // link of 0 from any padding, over entries that take that
                  // padding for their times and numbers: one record beside
                  // it, met by one entry or shared by all, is chance.
                  (holds || cutShort || r.records >= kRecordsBesideABlock ||
                   mostHaveTimeOrNumber(r))))) ||
               (mostHaveRecords(r) && r.records >= kRecordsBesideABlock &&
                (behind || endsAt || endsAtBlock(r.end, end))) ||
               // Of all readings, one alone ends exactly where a chain block
               // begins, or a block whose count ends it exactly where another
               // begins: records that bear most of it out place it, even where
               // its entries share one record.
               (mostHaveRecords(r) && r.withRecord >= kRecordsBesideABlock &&
                ((r.end == end && chain_.startsChainBlock(end)) ||
                 countEndsAtBlock(r.end, end))))) ||
             // A block on one record whose count zeros cut, unlinked, is
             // judged as one without a header: three different records are
             // not to be had there.
             ((count == 0 || cutByZerosUnlinked) && !placedByChain && onOneSharedRecord(r, end));
    };
    bool evidenced = evidenceFor(run);
    // A run without a header ends where another block's header, out of its
    // step, begins whose reading its records bear out better: read on, its
    // step takes that block's link and texts for dataOffsets (a stray byte
    // before the block, or stale copies in a room, lead into it), and any
    // record they meet. Looked for only in a run with evidence, whose bytes
    // carving then passes, or whose phase it refuses; or in one whose
    // records would be its evidence but for two that overlap, as the
    // "records" read across that block's header do. What is left of the
    // phase behind a cut is measured again where the piece before it is
    // taken: that is paid for from a budget, so that a crafted index of
    // such headers stays linear.
    const auto evidencedButForAnOverlap = [&] {
      Run apart = run;
      apart.apart = true;
      return !run.apart && evidenceFor(apart);
    };
    if (count == 0 && !placedByChain && (evidenced || evidencedButForAnOverlap())) {
      const uint32_t bound = placedUntil(run.begin,
                                         static_cast<uint32_t>(std::min<uint64_t>(
                                             runEnd, uint64_t{run.end} + kBlockHeaderSize + size)),
                                         end);
      const uint64_t cost = bound < run.end ? (lookedRightUntil - bound) / size : 0;
      if (cost > cutBudget_) cutBudget_ = 0;
      if (bound < run.end && cutBudget_ > 0) {
        cutBudget_ -= cost;
        uint32_t last = bound;
        while (last > run.begin && !fit_.recordBearsOut(last - size)) last -= size;
        run = measure(run.begin, last);
        evidenced = run.entries > 0 && evidenceFor(run);
      }
      // An entry whose last bytes are a header linked blocks place is none
      // (a copy cut short where that header was written, read with it): the
      // run ends before it, and what is left must bear itself out. Where
      // nothing is left, the phase is not refused: that block takes it on.
      // So is one whose last bytes are a header in its step at the stride of
      // blocks: read five bytes into a header, a slot takes its reserved
      // bytes and count for a dataOffset (the same under every such header,
      // which meets one record again and again) and runs on into the next
      // block's entries. What is left in front is refused up to that block,
      // which takes on the rest.
      const uint32_t beforeLinked = beforeLinkedHeader(run.begin, run.end);
      const uint32_t beforeBlock = beforeBlockInStep(run.begin, run.end, end);
      if (const uint32_t held = std::min(beforeLinked, beforeBlock); held < run.end) {
        if (held == at) {
          ++at;
          continue;
        }
        if (beforeBlock < beforeLinked) {
          refuseUntil = held + size;
          endsAt = false;
        }
        uint32_t last = held;
        while (last > run.begin && !fit_.recordBearsOut(last - size)) last -= size;
        run = measure(run.begin, last);
        evidenced = evidenced && run.entries > 0 && evidenceFor(run);
      }
    }
    // No reading is weighed against a run placed by structure that no
    // bytes of the index misread can make: a header whose count ends its
    // block exactly where the chain or the index begins or ends, or the
    // chain's own header. Behind zero bytes, the block the chain placed
    // goes on in its step only where no other reading outweighs it: the
    // zeros may have taken the headers of the blocks behind it too, whose
    // entries lie in another step (read on in its own, they take text for
    // dataOffsets, and now and then meet a record).
    const bool placed =
        (placedByChain && at == zeroedHeaderEnd) ||
        (holds && count >= kRecordsBesideABlock && countEndsStretch(at - kBlockHeaderSize, end));
    // Nor against one whose count ends exactly where a header begins whose
    // own count ends the stretch: two counts in a row that fit pin both
    // blocks' step. Where the data file was cut, its first entries may have
    // no record left, and another reading meets one by chance.
    const bool placedThroughNext = placed || (holds && count >= kRecordsBesideABlock &&
                                              countsEndStretch(at - kBlockHeaderSize, end));
    // The reading of a chain block read out of step is the export's: it
    // writes every entry of it, and the scan looks for the others.
    const bool chainsOwn = count > 0 && chain_.startsChainBlock(at - kBlockHeaderSize);
    // A zeroed chain header may be zero bytes the chain was led into (the
    // padding of a text), and a zeroed count tells nothing of where the
    // block ends: a block that began right behind it, its header zeroed
    // too, lies out of this step by a header's size. Where records bear
    // out some of the run's first entries but not all, another reading
    // whose entries most have records, two different ones at least, and
    // more of them, is the store's; more different records too, where
    // records bear most of the run's out (read out of step, the next
    // block's text padding gives dataOffsets of 0, and its texts, or
    // repeated times and numbers, meet a few records again and again).
    const bool outOfTheChainsStep = placedByChain && [&] {
      const ReadingScore own = scoreReading(fit_, run.begin, run.end, kReadingWindow);
      if (own.withRecord >= kReadingWindow) return false;
      const ReadingScore other =
          others_.best(run.begin, std::min<uint64_t>(end, uint64_t{run.end} + size - 1));
      return mostlyBorneOut(other) && other.withRecord > own.withRecord &&
             (!mostlyBorneOut(own) || other.records > own.records);
    }();
    // Inside the counted entries of a block whose header holds by structure
    // but that was refused for want of records (they went with the data
    // file), a reading out of that block's step meets records by chance,
    // for a few of its entries: only records for most of its entries, or a
    // header of its own that holds, place it. Where that block's count ends
    // the stretch exactly, which no misread bytes make, nothing does: its
    // entries' texts, read as dataOffsets, meet one record again and again,
    // and their repeats make a room of copies behind any small count.
    const auto outOfStepInside = [&](const Block& block) {
      return at > block.offset && at < block.end && (at - block.offset) % size != 0;
    };
    const bool insideARefusedBlock =
        !placedByChain &&
        ((outOfStepInside(refusedBlock_) && !holdsByStructure && !mostHaveRecords(run)) ||
         outOfStepInside(refusedPlacedBlock_));
    if (!evidenced || chainsOwn || outOfTheChainsStep || insideARefusedBlock ||
        (!placedThroughNext && otherReadingWins(run, end)) ||
        (count > 0 && cutShort && tiesAnotherCutCount(run, cut, begin, end))) {
      if (holdsByStructure && !evidenced && count >= kRecordsBesideABlock) {
        refusedBlock_ = {at, count, at + count * size};
        if (placed && run.withRecord == 0) refusedPlacedBlock_ = refusedBlock_;
      }
      refusedUntil_[at % size] = refuseUntil;
      ++at;
      continue;
    }
    // A count cut short places no end: the run taken ends at its last entry
    // a record bears out, as one without a header does (the same reading may
    // go on across the next block's header).
    if (cutShort) {
      while (run.end > run.begin + size && !fit_.recordBearsOut(run.end - size)) run.end -= size;
    }
    // Where no exact count ends the run, the entries that end it as copies
    // of entries before them lie in its block's room. (Looked for only in a
    // run taken, so that each byte is sorted at most once.)
    if (count == 0 || cutShort) {
      // Or, where it ends at the next block's header, as copies of that
      // block's first entries, which a split moved there.
      if (const uint32_t moved = movedBefore(run.begin, run.end)) {
        copiesAtEnd += moved;
        run.end -= moved * size;
      }
      const uint32_t takenEnd = run.end;
      if (run.end > run.begin + size && copyCutByZeros(run.end - size, run.begin)) {
        ++copiesAtEnd;
        run.end -= size;
      }
      while (run.end > run.begin + size &&
             copyOfEarlierEntry(run.end - size, run.begin, takenEnd)) {
        ++copiesAtEnd;
        run.end -= size;
      }
      report_.copies += copiesAtEnd;
    }
    if (count > 0) {
      const uint32_t header = at - kBlockHeaderSize;
      take(header, run.begin, run.end, linkOf(header), 0, true, onFirstRecord);
      roomOf = {header, count, run.end};
      roomAt = run.end;
      // A header misread where zero-filled damage ended inside a lost
      // block's entries counts any bytes: its links, or a count that ends
      // where another block begins, tell a block's own from it.
      const bool whole = !cutShort && run.end == at + count * size;
      const bool headerPlaces = holdsByStructure || linked_.linked(header) || linksToABlock(header);
      removedBehind = whole && headerPlaces && roomHoldsRemoved(header, count) ? header : 0;
      if (cutByTheChain && run.records >= kRecordsForEvidence && linksToABlock(header)) {
        // A chain block read out of step over this block's entries cut it:
        // the block goes on behind that chain block, up to its count.
        pending_ = {header, static_cast<uint64_t>(view_.entryCount(header)), blockEndOf(header)};
      }
    } else {
      // A zeroed header counts no entries: those the chain placed lie
      // behind its count, as in an empty block's room.
      const bool inRoom = placedByChain || (behind && run.begin == at);
      if (inRoom && !placedByChain && removedBehind != 0 && roomOf.offset == removedBehind) {
        at = roomAt = run.end;
        continue;
      }
      const uint32_t roomBlock = placedByChain ? zeroedHeader : roomOf.offset;
      // The chain places a block's entries in their own step: those on the
      // record at 0 among them are entries too.
      take(run.begin, run.begin, run.end, inRoom ? FoundLink::BehindBlock : FoundLink::NoHeader,
           inRoom ? roomBlock : 0, placedByChain, onFirstRecord || placedByChain);
    }
    accountedUntil_ =
        std::max(accountedUntil_, static_cast<uint32_t>(run.end + copiesAtEnd * size));
    at = static_cast<uint32_t>(run.end + copiesAtEnd * size);
    if (placedByChain) placedReach = at;
  }
  noteStray(accountedUntil_, end);
}
