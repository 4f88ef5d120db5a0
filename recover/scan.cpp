#include "recover/scan.h"

#include <algorithm>
#include <span>

#include "store/walk.h"

namespace {

// A record's text is checked up to this many bytes: enough to judge it,
// and it bounds the work one entry can cause.
constexpr uint32_t kTextCheckLimit = 64 * 1024;
// How many chain blocks read out of phase are left to the scan.
constexpr size_t kMaxUnmarkedBlocks = 64;
// How many entries of a run, from its start, the phases are compared on.
constexpr uint32_t kPhaseWindow = 8;
// Tab and the line breaks: a store whose chain shows few records may not
// show them yet, and record texts are messages.
constexpr uint32_t kRecordControlsAllowed = (1u << '\t') | (1u << '\n') | (1u << '\r');

uint32_t u32At(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

int16_t i16At(const uint8_t* p) {
  return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
}

// How a text field is made, as the decoders read it: the text ends at the
// first zero unit (byte in the 8-bit layout).
struct TextShape {
  bool wellFormed = true;  // no unpaired surrogate
  bool padded = true;      // nothing but zero bytes after the text's end
  bool filled = true;      // the text ends with the field, not before
  uint32_t controls = 0;   // bit c set for each control character c in the text
};

TextShape wideShape(std::span<const uint8_t> field) {
  TextShape shape;
  const size_t units = field.size() / 2;
  size_t end = units;
  bool pendingHigh = false;
  for (size_t u = 0; u < units; ++u) {
    const auto unit = static_cast<uint16_t>(field[2 * u] | (field[2 * u + 1] << 8));
    if (unit == 0) {
      end = u;
      break;
    }
    const bool high = static_cast<uint16_t>(unit - 0xD800) <= 0x3FF;
    const bool low = static_cast<uint16_t>(unit - 0xDC00) <= 0x3FF;
    if (pendingHigh && low) {
      pendingHigh = false;
      continue;
    }
    if (pendingHigh || low) shape.wellFormed = false;
    pendingHigh = high;
    if (unit < 0x20) shape.controls |= 1u << unit;
  }
  if (pendingHigh) shape.wellFormed = false;
  shape.filled = end == units;
  for (size_t b = 2 * end; b < field.size() && shape.padded; ++b) shape.padded = field[b] == 0;
  return shape;
}

TextShape narrowShape(std::span<const uint8_t> field) {
  TextShape shape;
  size_t end = field.size();
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == 0) {
      end = i;
      break;
    }
    if (field[i] < 0x20) shape.controls |= 1u << field[i];
  }
  shape.filled = end == field.size();
  for (size_t b = end; b < field.size() && shape.padded; ++b) shape.padded = field[b] == 0;
  return shape;
}

// Where an entry's record text lies in the data file, when the record fits.
struct RecordPlace {
  enum class Fit { Whole, PastData, CutShort } fit = Fit::PastData;
  uint32_t offset = 0;
  uint32_t textLength = 0;
};

// The store's own habits, learned from the chain's entries whose record
// fits: a store is only held to what it shows of itself.
struct Habits {
  bool reservedZero = true;      // entries keep their first byte at 0
  bool pads = true;              // entry texts are followed by zero bytes
  bool stamped = true;           // timestamps are not 0
  bool numbered = true;          // entry numbers are not 0
  bool named = true;             // entry texts are not empty
  bool recordsKeptClear = true;  // a record's first 6 bytes are 0
  bool recordsFilled = true;     // no zero character inside a record's text
  bool offsetsUnaligned = true;  // few dataOffsets end in a zero byte
  uint32_t entryControls = 0;
  uint32_t recordControls = kRecordControlsAllowed;
};

// Chain entries whose record fits, and how many of them break each habit.
struct HabitTally {
  uint64_t learnedFrom = 0;
  uint64_t reservedSet = 0;
  uint64_t unpadded = 0;
  uint64_t unstamped = 0;
  uint64_t unnumbered = 0;
  uint64_t unnamed = 0;
  uint64_t brokeAny = 0;  // entries that break at least one of the above
  uint64_t recordsUncleared = 0;
  uint64_t recordsUnfilled = 0;
  uint64_t offsetsAligned = 0;
  uint32_t entryControls = 0;
  uint32_t recordControls = 0;

  void add(const HabitTally& other);
  // Few of the entries break the index's habits: a block read in phase.
  bool coherent() const;
  Habits habits() const;
};

class Scanner {
 public:
  Scanner(ByteBuffer& indexBuffer, ByteBuffer& dataBuffer, StoreLayout layout)
      : indexBuffer_(indexBuffer),
        layout_(layout),
        index_(indexBuffer.data(), indexBuffer.size()),
        data_(dataBuffer.data(), dataBuffer.size()),
        entrySize_(entrySize(layout)),
        chainBits_((size_t{index_.size()} + 63) / 64, 0),
        rejectedUntil_(entrySize_, 0) {}

  ScanReport run(const std::function<void(const FoundEntry&)>& onFound);

 private:
  void walkChain();
  template <typename OnBlock>
  void followChain(OnBlock&& onBlock);
  // The habits a chain block shows. On the first visit it also counts the
  // block's signs of damage for the report.
  HabitTally tallyChainBlock(uint32_t block, uint64_t entries, bool firstVisit);
  void scanStretch(uint32_t begin, uint32_t end,
                   const std::function<void(const FoundEntry&)>& onFound);
  void noteStray(uint32_t begin, uint32_t end);
  // The other readings that start within the entry at `at`, each over its
  // first kPhaseWindow entries: the most entries one of them lines up with
  // the index for, and the most of those with a record. In the current
  // layout a reading one byte early looks as right to the index as the true
  // one (the text's high bytes line up with the padding); only the records
  // tell them apart.
  struct OtherReadings {
    uint32_t mostLined = 0;
    uint32_t mostWithRecord = 0;
  };
  OtherReadings otherReadings(uint32_t at, uint32_t end) const;

  TextShape fieldShape(std::span<const uint8_t> field) const {
    return layout_ == StoreLayout::Current ? wideShape(field) : narrowShape(field);
  }
  std::span<const uint8_t> entryField(uint32_t at) const {
    return index_.subspan(at + kEntryFixedSize, entryTextSize(layout_));
  }
  RecordPlace recordPlace(uint32_t at) const;
  bool recordKeptClear(const RecordPlace& place) const {
    const uint8_t* record = data_.data() + place.offset;
    return std::all_of(record, record + kRecordLengthOffset,
                       [](uint8_t byte) { return byte == 0; });
  }
  std::span<const uint8_t> recordText(const RecordPlace& place) const {
    return data_.subspan(place.offset + kRecordHeaderSize,
                         std::min(place.textLength, kTextCheckLimit));
  }
  // The entry at `at` is one the export writes from an unmarked chain block.
  bool writtenByChain(uint32_t at) const {
    return std::any_of(unmarked_.begin(), unmarked_.end(), [&](const ChainBlock& block) {
      const uint64_t first = uint64_t{block.offset} + kBlockHeaderSize;
      return at >= first && (at - first) % entrySize_ == 0 &&
             (at - first) / entrySize_ < block.entries;
    });
  }
  // Index-only: could an entry start at `at`? Decides the phase.
  bool entryLooksRight(uint32_t at) const;
  // The entry's record fits the data file and its text is well-formed.
  bool recordChecksOut(uint32_t at) const;
  // A block header at `at` whose count is at least `entries`.
  bool headerCounts(uint32_t at, uint64_t entries) const {
    const int16_t count = i16At(index_.data() + at + kEntryCountOffset);
    return count >= 1 && static_cast<uint64_t>(count) >= entries;
  }

  // The 17 bytes of a block header at `at` are all zero (or past the index).
  bool zeroHeader(uint32_t at) const {
    const uint64_t end = std::min<uint64_t>(uint64_t{at} + kBlockHeaderSize, index_.size());
    const uint8_t* bytes = index_.data();
    return std::all_of(bytes + std::min<uint64_t>(at, end), bytes + end,
                       [](uint8_t byte) { return byte == 0; });
  }
  FoundLink linkOf(uint32_t header) const;

  void mark(uint64_t begin, uint64_t end);
  bool marked(uint32_t at) const { return (chainBits_[at / 64] >> (at % 64)) & 1u; }

  ByteBuffer& indexBuffer_;
  StoreLayout layout_;
  std::span<const uint8_t> index_;
  std::span<const uint8_t> data_;
  uint32_t entrySize_;
  std::vector<uint64_t> chainBits_;  // one bit for each index byte the chain reaches
  // A rejected run is not tried again from a later entry of the same phase:
  // for each phase, where its last rejected run ended. This keeps the scan
  // linear; offsets only grow, so it serves every stretch.
  std::vector<uint32_t> rejectedUntil_;
  struct ChainBlock {
    uint32_t offset;
    uint64_t entries;
  };
  std::vector<ChainBlock> unmarked_;  // chain blocks read out of phase
  Habits habits_;
  ScanReport report_;
};

void Scanner::mark(uint64_t begin, uint64_t end) {
  end = std::min<uint64_t>(end, index_.size());
  for (uint64_t at = begin; at < end;) {
    if (at % 64 == 0 && end - at >= 64) {
      chainBits_[at / 64] = ~uint64_t{0};
      at += 64;
    } else {
      chainBits_[at / 64] |= uint64_t{1} << (at % 64);
      ++at;
    }
  }
}

RecordPlace Scanner::recordPlace(uint32_t at) const {
  RecordPlace place;
  place.offset = u32At(index_.data() + at + kDataOffsetOffset);
  if (uint64_t{place.offset} + kRecordHeaderSize > data_.size()) return place;
  const uint32_t length = u32At(data_.data() + place.offset + kRecordLengthOffset);
  // Legacy lengths count one byte more than the text; 0 announces no text
  // and is no record the store writes.
  if (layout_ == StoreLayout::Legacy && length == 0) {
    place.fit = RecordPlace::Fit::CutShort;
    return place;
  }
  place.textLength = layout_ == StoreLayout::Current ? length : length - 1;
  place.fit = uint64_t{place.offset} + kRecordHeaderSize + place.textLength <= data_.size()
                  ? RecordPlace::Fit::Whole
                  : RecordPlace::Fit::CutShort;
  return place;
}

bool Scanner::entryLooksRight(uint32_t at) const {
  const uint8_t* entry = index_.data() + at;
  if (habits_.reservedZero && entry[0] != 0) return false;
  // Zero-filled damage often ends inside an entry: its first fields are
  // then zero in part. Those the store never leaves at 0 tell it, and so
  // does a dataOffset of 0 with the timestamp's first byte, or one that
  // begins with a zero byte right after a zeroed entry.
  if (habits_.stamped && u32At(entry + kTimestampOffset) == 0) return false;
  if (habits_.numbered && u32At(entry + kEntryNumberOffset) == 0) return false;
  const uint8_t* text = entry + kEntryFixedSize;
  if (habits_.named && text[0] == 0 && (layout_ == StoreLayout::Legacy || text[1] == 0)) {
    return false;
  }
  const uint32_t dataOffset = u32At(entry + kDataOffsetOffset);
  if (dataOffset == 0 && entry[kTimestampOffset] == 0) return false;
  if (entry[kDataOffsetOffset] == 0 && at >= entrySize_ &&
      std::all_of(entry - entrySize_, entry, [](uint8_t byte) { return byte == 0; })) {
    return false;
  }
  const TextShape shape = fieldShape(entryField(at));
  if (!shape.wellFormed || (shape.controls & ~habits_.entryControls) != 0) return false;
  if (habits_.pads && !shape.padded) return false;
  // Zero-filled damage is not an entry.
  return std::any_of(entry, entry + entrySize_, [](uint8_t byte) { return byte != 0; });
}

bool Scanner::recordChecksOut(uint32_t at) const {
  const RecordPlace place = recordPlace(at);
  if (place.fit != RecordPlace::Fit::Whole) return false;
  if (habits_.recordsKeptClear && !recordKeptClear(place)) return false;
  const TextShape shape = fieldShape(recordText(place));
  if (habits_.recordsFilled && !shape.filled) return false;
  return shape.wellFormed && (shape.controls & ~habits_.recordControls) == 0;
}

void HabitTally::add(const HabitTally& other) {
  learnedFrom += other.learnedFrom;
  reservedSet += other.reservedSet;
  unpadded += other.unpadded;
  unstamped += other.unstamped;
  unnumbered += other.unnumbered;
  unnamed += other.unnamed;
  brokeAny += other.brokeAny;
  recordsUncleared += other.recordsUncleared;
  recordsUnfilled += other.recordsUnfilled;
  offsetsAligned += other.offsetsAligned;
  entryControls |= other.entryControls;
  recordControls |= other.recordControls;
}

bool HabitTally::coherent() const {
  // A block read out of phase breaks the habits in nearly every entry; a
  // real block keeps them in most, whatever odd entries it holds.
  return brokeAny * 2 <= learnedFrom;
}

Habits HabitTally::habits() const {
  // A habit holds when no more than one entry in a hundred breaks it, so that
  // a damaged chain entry does not lift it. Without entries to learn from,
  // the strictest habits stand: a miss is better than an invention.
  Habits habits;
  if (learnedFrom == 0) return habits;
  habits.reservedZero = reservedSet * 100 <= learnedFrom;
  habits.pads = unpadded * 100 <= learnedFrom;
  habits.stamped = unstamped * 100 <= learnedFrom;
  habits.numbered = unnumbered * 100 <= learnedFrom;
  habits.named = unnamed * 100 <= learnedFrom;
  habits.recordsKeptClear = recordsUncleared * 100 <= learnedFrom;
  habits.recordsFilled = recordsUnfilled * 100 <= learnedFrom;
  // Without alignment one dataOffset in 256 ends in a zero byte; a store
  // that aligns its records shows it in most.
  habits.offsetsUnaligned = offsetsAligned * 4 <= learnedFrom;
  habits.entryControls = entryControls;
  habits.recordControls = recordControls | kRecordControlsAllowed;
  return habits;
}

HabitTally Scanner::tallyChainBlock(uint32_t block, uint64_t entries, bool firstVisit) {
  HabitTally tally;
  for (uint64_t i = 0; i < entries; ++i) {
    const uint64_t at = uint64_t{block} + kBlockHeaderSize + i * entrySize_;
    if (at + entrySize_ > index_.size()) {
      if (firstVisit) report_.entriesPastIndex += entries - i;
      break;
    }
    const uint8_t* bytes = index_.data() + at;
    const TextShape entry = fieldShape(entryField(static_cast<uint32_t>(at)));
    const RecordPlace place = recordPlace(static_cast<uint32_t>(at));
    // Zero-filled entries teach nothing about the store's habits.
    const bool zeroed =
        std::all_of(bytes, bytes + entrySize_, [](uint8_t byte) { return byte == 0; });
    if (place.fit == RecordPlace::Fit::Whole && !zeroed) {
      ++tally.learnedFrom;
      tally.reservedSet += bytes[0] != 0;
      tally.unpadded += !entry.padded;
      const bool unnamed = bytes[kEntryFixedSize] == 0 &&
                           (layout_ == StoreLayout::Legacy || bytes[kEntryFixedSize + 1] == 0);
      const bool unstamped = u32At(bytes + kTimestampOffset) == 0;
      const bool unnumbered = u32At(bytes + kEntryNumberOffset) == 0;
      tally.unstamped += unstamped;
      tally.unnumbered += unnumbered;
      tally.unnamed += unnamed;
      tally.brokeAny += bytes[0] != 0 || !entry.padded || unstamped || unnumbered || unnamed;
      tally.entryControls |= entry.controls;
      // The first record of a data file lies at 0 in any store.
      tally.offsetsAligned += bytes[kDataOffsetOffset] == 0 && place.offset != 0;
    }
    if (!firstVisit) continue;

    // The record's text is read once, on the first pass.
    bool replaced = !entry.wellFormed;
    report_.entriesZeroed += zeroed;
    if (place.fit == RecordPlace::Fit::PastData) ++report_.recordsPastData;
    if (place.fit == RecordPlace::Fit::CutShort) ++report_.recordsCutShort;
    if (place.fit == RecordPlace::Fit::Whole) {
      const TextShape record = fieldShape(recordText(place));
      replaced = replaced || !record.wellFormed;
      if (!zeroed) {
        tally.recordControls |= record.controls;
        tally.recordsUncleared += !recordKeptClear(place);
        tally.recordsUnfilled += !record.filled;
      }
    }
    if (layout_ == StoreLayout::Current && replaced) ++report_.textsReplaced;
  }
  return tally;
}

template <typename OnBlock>
void Scanner::followChain(OnBlock&& onBlock) {
  // The same steps as walkStoredRows, so the blocks are those the export
  // visits, loops and damaged headers included.
  uint32_t block = walk_detail::readFirstBlock(indexBuffer_);
  const uint64_t blocks = walk_detail::countChainBlocks(indexBuffer_, block);
  report_.chainBlocks = blocks;
  if (blocks == 0) report_.chainEnd = block == 0 ? ChainEnd::Clean : ChainEnd::PastIndex;
  for (uint64_t visited = 1; visited <= blocks; ++visited) {
    const walk_detail::BlockHeader header = walk_detail::readBlockHeader(indexBuffer_, block);
    onBlock(block, header.entryCount > 0 ? static_cast<uint64_t>(header.entryCount) : 0);
    if (visited == blocks) {
      report_.chainEnd = header.nextBlock == 0
                             ? (zeroHeader(block) ? ChainEnd::ZeroHeader : ChainEnd::Clean)
                         : header.nextBlock > index_.size() ? ChainEnd::PastIndex
                                                            : ChainEnd::Loop;
    }
    block = header.nextBlock;
  }
}

void Scanner::walkChain() {
  // First pass: the report's facts, and the habits of the blocks that look
  // like blocks. A damaged link can lead the chain into the middle of other
  // entries, out of phase; what is read there must not teach the habits.
  HabitTally all;
  HabitTally coherent;
  uint64_t incoherentBlocks = 0;
  followChain([&](uint32_t block, uint64_t entries) {
    report_.chainEntries += entries;
    const HabitTally tally = tallyChainBlock(block, entries, true);
    all.add(tally);
    if (tally.coherent()) {
      coherent.add(tally);
    } else {
      ++incoherentBlocks;
    }
  });
  // When most of the chain looks like blocks, the rest is not what the export
  // meant to write, and the entries under it are scanned for. Otherwise the
  // store keeps other habits, and all the chain counts as reached.
  const bool trustCoherent = coherent.learnedFrom * 2 >= all.learnedFrom;
  habits_ = (trustCoherent ? coherent : all).habits();
  if (trustCoherent) report_.chainBlocksOutOfStep = incoherentBlocks;

  // Second pass: what the chain reaches. The blocks left to the scan are
  // kept, so that no entry the export writes in phase is found again; past
  // kMaxUnmarkedBlocks of them the chain is all marked.
  mark(0, kIndexHeaderSize);
  followChain([&](uint32_t block, uint64_t entries) {
    if (trustCoherent && unmarked_.size() < kMaxUnmarkedBlocks &&
        !tallyChainBlock(block, entries, false).coherent()) {
      unmarked_.push_back({block, entries});
      return;
    }
    mark(block, uint64_t{block} + kBlockHeaderSize + entries * entrySize_);
  });
}

FoundLink Scanner::linkOf(uint32_t header) const {
  const uint32_t next = u32At(index_.data() + header + kNextBlockOffset);
  if (next == 0) return FoundLink::None;
  // The chain's bytes are marked; the blocks left to the scan are chain
  // blocks as well.
  const bool intoChain =
      (next >= kIndexHeaderSize && next < index_.size() && marked(next)) ||
      std::any_of(unmarked_.begin(), unmarked_.end(),
                  [next](const ChainBlock& block) { return block.offset == next; });
  return intoChain ? FoundLink::IntoChain : FoundLink::OutsideChain;
}

Scanner::OtherReadings Scanner::otherReadings(uint32_t at, uint32_t end) const {
  OtherReadings most;
  for (uint32_t shift = 1; shift < entrySize_; ++shift) {
    uint32_t lined = 0;
    uint32_t withRecord = 0;
    for (uint64_t entryAt = uint64_t{at} + shift;
         lined < kPhaseWindow && entryAt + entrySize_ <= end &&
         entryLooksRight(static_cast<uint32_t>(entryAt));
         entryAt += entrySize_) {
      ++lined;
      withRecord += recordChecksOut(static_cast<uint32_t>(entryAt));
    }
    most.mostLined = std::max(most.mostLined, lined);
    most.mostWithRecord = std::max(most.mostWithRecord, withRecord);
  }
  return most;
}

void Scanner::noteStray(uint32_t begin, uint32_t end) {
  if (end <= begin) return;
  report_.strayBytes += end - begin;
  ++report_.strayStretches;
}

void Scanner::scanStretch(uint32_t begin, uint32_t end,
                          const std::function<void(const FoundEntry&)>& onFound) {
  uint32_t accountedUntil = begin;
  uint32_t at = begin;
  while (uint64_t{at} + entrySize_ <= end) {
    if (at < rejectedUntil_[at % entrySize_] || !entryLooksRight(at)) {
      ++at;
      continue;
    }
    // The run of entries that line up at the stride from here.
    uint32_t runEnd = at;
    uint64_t entries = 0;
    uint64_t withRecord = 0;
    uint64_t repeatedOffsets = 0;
    uint32_t previousOffset = 0;
    uint32_t withRecordFirst = 0;  // among the first kPhaseWindow entries
    bool alignedFirst = true;      // their dataOffsets all end in a zero byte
    while (uint64_t{runEnd} + entrySize_ <= end && entryLooksRight(runEnd)) {
      ++entries;
      alignedFirst =
          alignedFirst && (entries > kPhaseWindow || index_[runEnd + kDataOffsetOffset] == 0);
      if (recordChecksOut(runEnd)) {
        withRecordFirst += entries <= kPhaseWindow;
        const uint32_t offset = u32At(index_.data() + runEnd + kDataOffsetOffset);
        if (withRecord > 0 && offset == previousOffset) ++repeatedOffsets;
        previousOffset = offset;
        ++withRecord;
      }
      runEnd += entrySize_;
    }

    // Evidence that the run is entries: a block header just before whose
    // count holds it; or several records, mostly different ones; or a run
    // that ends exactly where the chain or another block begins.
    const bool headed =
        at >= begin + kBlockHeaderSize && headerCounts(at - kBlockHeaderSize, entries);
    const bool several = withRecord >= 3 && repeatedOffsets * 2 <= withRecord;
    const bool endsAtBlock =
        runEnd == end || (uint64_t{runEnd} + kBlockHeaderSize + entrySize_ <= end &&
                          headerCounts(runEnd, 1) && entryLooksRight(runEnd + kBlockHeaderSize));
    if (withRecord == 0 || !(headed || several || endsAtBlock)) {
      rejectedUntil_[at % entrySize_] = runEnd;
      ++at;
      continue;
    }
    // Readings refused for all their length (the same phase is not tried
    // again from a later entry of the run):
    // - the first dataOffsets all end in a zero byte, in a store whose
    //   records do not sit at such offsets: a reading that starts a few
    //   bytes early takes that byte from the zeros before each entry;
    // - the records all sit at one offset while another reading lines up
    //   with the index as far: with the data file cut, the true reading has
    //   no records left, and an early one whose offsets land on a record
    //   would otherwise win;
    // - another reading has more records.
    bool refused = habits_.offsetsUnaligned && alignedFirst;
    if (!refused) {
      const OtherReadings others = otherReadings(at, end);
      const bool oneRecordOffset = withRecord - repeatedOffsets < 2;
      refused =
          (oneRecordOffset && others.mostLined >= std::min<uint64_t>(entries, kPhaseWindow)) ||
          others.mostWithRecord > withRecordFirst;
    }
    if (refused) {
      rejectedUntil_[at % entrySize_] = runEnd;
      ++at;
      continue;
    }

    FoundRegion region;
    region.offset = headed ? at - kBlockHeaderSize : at;
    region.length = runEnd - region.offset;
    if (headed) region.link = linkOf(region.offset);
    for (uint32_t entryAt = at; entryAt < runEnd; entryAt += entrySize_) {
      if (!recordChecksOut(entryAt) || writtenByChain(entryAt)) continue;
      const RecordPlace place = recordPlace(entryAt);
      FoundEntry found;
      found.indexOffset = entryAt;
      found.row.ordinal = ++report_.foundEntries;
      found.row.timestamp =
          static_cast<int64_t>(uint64_t{u32At(index_.data() + entryAt + kTimestampOffset)});
      found.row.entryNumber = u32At(index_.data() + entryAt + kEntryNumberOffset);
      found.row.entryField = entryField(entryAt);
      found.row.recordFlag = data_[place.offset + kRecordFlagOffset];
      found.row.recordField = data_.subspan(place.offset + kRecordHeaderSize, place.textLength);
      onFound(found);
      ++region.entries;
    }
    ScanReport::LinkTally& tally = report_.byLink[static_cast<size_t>(region.link)];
    ++tally.regions;
    tally.entries += region.entries;
    ++report_.foundRegionCount;
    if (report_.regions.size() < ScanReport::kMaxRegions) report_.regions.push_back(region);
    noteStray(accountedUntil, region.offset);
    accountedUntil = std::max(accountedUntil, runEnd);
    at = runEnd;
  }
  noteStray(accountedUntil, end);
}

ScanReport Scanner::run(const std::function<void(const FoundEntry&)>& onFound) {
  walkChain();
  // Each stretch of bytes the chain does not reach, in index order.
  const auto size = static_cast<uint32_t>(index_.size());
  uint32_t at = 0;
  while (at < size) {
    if (marked(at)) {
      ++at;
      continue;
    }
    uint32_t end = at;
    while (end < size && !marked(end)) ++end;
    scanStretch(at, end, onFound);
    at = end;
  }
  return report_;
}

}  // namespace

ScanReport scanStore(ByteBuffer& indexBuffer, ByteBuffer& dataBuffer, StoreLayout layout,
                     const std::function<void(const FoundEntry&)>& onFound) {
  return Scanner(indexBuffer, dataBuffer, layout).run(onFound);
}
