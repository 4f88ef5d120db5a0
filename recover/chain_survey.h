#ifndef RECOVER_CHAIN_SURVEY_H_
#define RECOVER_CHAIN_SURVEY_H_

#include <cstdint>
#include <vector>

#include "recover/entries_by_row.h"
#include "recover/fit.h"
#include "recover/habits.h"
#include "recover/scan.h"
#include "recover/store_view.h"
#include "store/byte_buffer.h"

// A block of the chain: where it lies and the entries the export reads from
// it.
struct ChainBlock {
  uint32_t offset = 0;
  uint32_t entries = 0;

  uint64_t end(uint32_t entrySize) const {
    return uint64_t{offset} + kBlockHeaderSize + uint64_t{entries} * entrySize;
  }
};

// What the chain claims of the index: the blocks the export follows, the
// bytes they cover (one bit for each byte of the index), the habits their
// entries show, and the signs of damage the export passes over.
class ChainSurvey {
 public:
  // Follows the chain as the export does and fills in the chain's part of
  // `report`.
  ChainSurvey(ByteBuffer& indexBuffer, const StoreView& view, ScanReport& report);

  // The byte at `at` belongs to a chain block read in step.
  bool covered(uint32_t at) const { return (coverage_[at / 64] >> (at % 64)) & 1u; }
  // The first byte from `at` on, before `limit`, that the chain covers
  // (or, with `covering` false, does not); else `limit`.
  uint32_t nextCoverage(uint32_t at, uint32_t limit, bool covering) const;
  // Asks the processor to fetch where covered(at) looks.
  void prefetchCoverage(uint32_t at) const {
    if (at / 64 < coverage_.size()) prefetchMemory(coverage_.data() + at / 64);
  }
  // The entry at `at` is one the export writes from a chain block read out
  // of step: a true entry it happens to read in step all the same.
  bool writtenByChain(uint32_t at) const;
  // A block of the chain starts at `offset`.
  bool startsChainBlock(uint32_t offset) const;
  // The chain block whose counted entries end at `at`, if any.
  const ChainBlock* blockEndingAt(uint32_t at) const;
  // The entries of chain blocks read in step whose record is whole.
  const HabitTally& tally() const { return tally_; }
  // The entry at `at` would write the row of an entry the export writes
  // from a block read in step: a copy, as moving a block or its entries
  // leaves behind. The first call sorts the chain's entries by their rows
  // (four bytes for each).
  bool copyOfChainEntry(uint32_t at);

 private:
  // `structure` judges entries by the format alone: the habits are not
  // known yet, and a block whose entries keep other habits than the rest is
  // no sign of damage.
  void surveyBlock(const EntryFit& structure, uint32_t offset, uint64_t entries,
                   ScanReport& report);
  // How the export's reading of a chain block lies to the store's entries.
  enum class Step {
    In,
    Out,
    // Out of step over short blocks, each header moving the store's
    // entries to another reading: the export's falls in step with some.
    ByTurns,
  };
  Step step(const EntryFit& structure, uint32_t offset, uint64_t entries);
  // No entry of the window of kReadingWindow entries from `window` has a
  // record other than the one at 0 that lies whole in the data file with a
  // well-formed text.
  bool ownRecordsMisfit(uint64_t window, uint64_t end) const;
  void cover(uint64_t begin, uint64_t end);

  const StoreView& view_;
  std::vector<uint64_t> coverage_;
  std::vector<ChainBlock> inStep_;  // sorted by where their entries end
  std::vector<ChainBlock> outOfStep_;
  std::vector<uint32_t> starts_;  // every chain block's offset, sorted
  // Chain entries that other readings' windows may still be weighed for.
  uint64_t windowCredit_;
  HabitTally tally_;
  EntriesByRow entriesByRow_;
  bool entriesSorted_ = false;
  // A bit for each hash of the chain entries' dataOffsets, eight bits or
  // more for each entry: a copy writes its entry's dataOffset, so most
  // entries are told apart without a search.
  uint32_t offsetHashBits_ = 0;
  std::vector<uint64_t> offsetsSeen_;
};

#endif  // RECOVER_CHAIN_SURVEY_H_
