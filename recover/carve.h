#ifndef RECOVER_CARVE_H_
#define RECOVER_CARVE_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "recover/chain_survey.h"
#include "recover/entries_by_row.h"
#include "recover/fit.h"
#include "recover/linked_blocks.h"
#include "recover/readings.h"
#include "recover/scan.h"

// Takes entries out of the stretches of the index the chain does not cover:
// runs of entries one entry size apart that fit the store, taken only on
// structural evidence and only in the reading the records bear out.
//
// Evidence, where "records" are records that bear entries out (reached by a
// dataOffset other than 0) and "most" means at least half the entries:
// - three different records; or
// - a block header just before the run whose count is no more than the run,
//   whose counted entries mostly have records (two at least), or one where
//   the count ends the block exactly and the header's link is one a block
//   can have; or
// - most entries have records, and the run starts right behind a block's
//   counted entries or ends exactly where the chain, the index or another
//   block begins;
// and in every case no two of its records overlap.
// A run is refused when another reading of its first entries finds more
// records, or, where the store shows its records do not sit at offsets
// ending in a zero byte, when all its first dataOffsets do; a run under a
// count cut short, when another reading under a count cut short the same
// way finds as many.
class Carver {
 public:
  Carver(const EntryFit& fit, ChainSurvey& chain, const LinkedBlocks& linked, ScanReport& report,
         const std::function<void(const FoundEntry&)>& onFound);

  // Carves [begin, end); stretches come in index order.
  void carve(uint32_t begin, uint32_t end);

 private:
  // A run of entries that look right.
  struct Run {
    uint32_t begin = 0;
    uint32_t end = 0;  // behind its last entry
    uint64_t entries = 0;
    uint64_t withRecord = 0;
    uint64_t records = 0;  // different records, as RecordsMet counts them
    bool apart = true;     // no two of its records overlap
  };
  // A block whose counted entries end where a run may start: the room
  // behind them may hold copies of them.
  struct Block {
    uint32_t offset = 0;
    uint64_t entries = 0;
    uint64_t end = 0;
  };

  // Counted in the report's work.
  Run measure(uint32_t begin, uint32_t end);
  bool mostHaveRecords(const Run& run) const {
    return run.withRecord * kReadingMostly >= run.entries;
  }
  // Another reading whose entries most have records, two different ones at
  // least.
  static bool mostlyBorneOut(const ReadingScore& reading);
  // A block header could start at `header`: it fits, counts entries, and
  // links nowhere or to where a block can start.
  bool plausibleHeader(uint32_t header) const;
  // In an index the chain shows cut short, a header that fits and counts
  // entries and links past the end: where the block it linked to began,
  // which the cut took. Text read as a link leads past the end as often, so
  // such a header places its block only where its count ends at another
  // block, and ends a run only as the block the cut went through.
  bool linksPastTheCut(uint32_t header) const;
  // A header that links past the end of the index cut short, whose count
  // runs past it, and whose entries look right up to it: the block the cut
  // went through.
  bool cutByTheIndexEnd(uint32_t header);
  bool leadsNextBlock(uint32_t header) const {
    return plausibleHeader(header) || linksPastTheCut(header);
  }
  // The count of the header at `header` ends its block in the index, not
  // inside entries that go on in its step: where its last entries are
  // mostly borne out by records, or, unless `byRecords`, where another
  // block or the index's end begins.
  bool countEndsItsBlock(uint32_t header, bool byRecords) const;
  // The first entry the header at `header` counts ends in another header
  // that could lead the entries behind it, and the bytes do not tell that
  // the header at `header` is the block's: that entry may be the bytes in
  // front of the other's block.
  bool contestedByTheHeaderBehind(uint32_t header) const;
  // Where the zero bytes from `at` on end.
  uint32_t zerosBehind(uint32_t at);
  // Where a block the chain places from `at` on, whose header zeroed
  // damage took, ends at the latest: before another block's header.
  uint32_t placedUntil(uint32_t at, uint32_t runEnd, uint32_t stretchEnd);
  // The first entry from `at` on, one entry size apart, that ends by `end`
  // in the bytes of a header linked blocks place, or `end`.
  uint32_t beforeLinkedHeader(uint32_t at, uint32_t end) const;
  // The same for a header that could lead a block, whose first entry a
  // record bears out, and whose count ends where another such header
  // begins and the step of `at` does not go on; that one counts a small
  // block, each entry borne out, up to where its own step does not go on.
  uint32_t beforeBlockInStep(uint32_t at, uint32_t end, uint32_t stretchEnd) const;
  // The bytes from `from` up to `at` are what zero-filled damage leaves.
  bool zeroedSince(uint32_t from, uint32_t at);
  // Zero-filled damage begins at or inside the slot at `slot`, which does
  // not look right.
  bool zeroDamageAt(uint32_t slot) const;
  // The lone entry at `at`, behind zero bytes in the step of a block the
  // chain places, is followed by a slot where zero-filled damage began
  // behind the dataOffset, which the damage left: that slot's record, of its
  // own and apart from the entry's, bears the step out too.
  bool stepBorneOutBehind(uint32_t at, uint32_t stretchEnd) const;
  // A plausible header that links to another block: the chain's, or one
  // whose header is plausible too.
  bool linksToABlock(uint32_t header) const;
  // The run ends where the chain, the index or a plausible block begins.
  bool endsAtBlock(uint32_t runEnd, uint32_t stretchEnd) const;
  // A header whose count ends its block exactly where another block, the
  // chain or the index begins, and whose link is one a block can have.
  bool headerHolds(uint32_t header, uint64_t count, uint64_t records, uint32_t stretchEnd) const;
  // The slot at `slot`, behind the `count` entries of the header at
  // `header`, writes the row of one of its last entries (on a record other
  // than the one at 0): the block's room, which moving entries down leaves.
  bool roomOfCopiesAt(uint32_t slot, uint32_t header, uint64_t count, uint32_t stretchEnd) const;
  // The count of the block at `header` may be what zero-filled damage
  // left: zeros run from the header's start through the count's low byte,
  // or from inside its count over the slot behind it.
  bool countMayBeZeroed(uint32_t header) const;
  // Entries in the room behind the block at `header` past its count are
  // ones its writer removed by lowering it: the count shows no zeroed
  // damage, and the header does not lie inside entries.
  bool countShowsRemovals(uint32_t header) const;
  // Entries in the room behind the block at `header`, of which `taken`
  // were taken, are ones its writer removed by lowering the count: all
  // its counted entries were taken, and its count shows removals.
  bool roomHoldsRemoved(uint32_t header, uint64_t taken) const;
  // Where the block of the header at `header` ends by its count.
  uint64_t blockEndOf(uint32_t header) const { return view_.blockEndOf(header); }
  // The plausible header at `header` counts entries that end exactly where
  // the stretch ends or another plausible header begins.
  bool countEndsAtBlock(uint32_t header, uint32_t stretchEnd) const;
  // A header of another step than the one at `header`, within an entry of
  // it, that counts two entries or more and whose count ends its block
  // exactly where the stretch ends, another plausible header begins, or a
  // slot of zero bytes (a room).
  bool anotherStepHolds(uint32_t header, uint32_t stretchEnd) const;
  // A header of another step than the one at `header`, within an entry of
  // it, of the block the cut went through.
  bool cutBlockWithinAnEntry(uint32_t header);
  // ... exactly where the stretch ends: where the chain or the index begins
  // or ends.
  bool countEndsStretch(uint32_t header, uint32_t stretchEnd) const;
  // ... or where the block behind it begins, whose count ends the stretch.
  bool countsEndStretch(uint32_t header, uint32_t stretchEnd) const;
  bool otherReadingWins(const Run& run, uint32_t stretchEnd);
  // A run without a header whose window of entries, each its own row, all
  // share one record that bears them out, and that no other reading rivals.
  bool onOneSharedRecord(const Run& run, uint32_t stretchEnd);
  // Entries that look right up to `runEnd` stop there because the stretch
  // does: at the end of the index, or inside an entry, where a chain block
  // read out of step begins.
  bool cutShortBy(uint32_t runEnd, uint32_t stretchEnd) const;
  // How a header just before `at` counts more entries than line up from
  // `at` to `runEnd`: cut short by the end of the stretch (where the index
  // ends, or inside an entry, where a chain block read out of step begins),
  // or, for a plausible header over two entries or more, by zero-filled
  // damage.
  enum class CountCut { None, ByStretchEnd, ByZeros };
  CountCut countCutAt(uint32_t at, uint32_t runEnd, uint32_t stretchEnd) const;
  // Another reading that starts within the first entry of `run`, or within
  // the entry before it, is led by a header whose count is cut short in the
  // same way, and finds as many entries with a record and as many records.
  bool tiesAnotherCutCount(const Run& run, CountCut cut, uint32_t stretchBegin,
                           uint32_t stretchEnd);
  // The stretch ends where the chain or the index begins or ends, not where
  // linked blocks place a block.
  bool atChainOrEnd(uint32_t stretchEnd) const {
    return stretchEnd == view_.indexSize() || chain_.covered(stretchEnd);
  }
  // Where the entries that look right from `at` on, one entry size apart,
  // end by `end`.
  uint32_t endOfLookingRight(uint32_t at, uint32_t end);
  // A block header just before `at`, whose count the entries that look
  // right from `at` hold (or run up to the end of the stretch with): worth a
  // try even where a run refused before covers `at`.
  bool blockStartsAt(uint32_t at, uint32_t stretchBegin, uint32_t stretchEnd);
  // A block header just before `at` whose count ends its block exactly
  // where another block or the stretch begins or ends, and whose every
  // entry is well-formed and has a record that checks out: the count of
  // entries it places, whatever habits they keep, or 0.
  uint64_t blockByStructure(uint32_t at, uint32_t stretchBegin, uint32_t stretchEnd);
  // The entries from `at` on, in its step, are mostly borne out by records,
  // three different ones at least, as a run with its own evidence is: what
  // a count that ends at `at` ends inside.
  bool entriesGoOnAt(uint32_t at, uint32_t stretchEnd) const;
  // Blocks back to back from the header at `header` on, at least
  // kBlocksInARow of them, each one's count ending exactly where the next
  // one's header begins (the last one's where a plausible header or the
  // stretch's end does), and every entry well-formed with a record that
  // bears it out, on records that lie apart: where the path ends, or 0.
  uint64_t blocksInARow(uint32_t header, uint32_t stretchEnd);
  // A block placed by structure from `begin` to `end`: most of its entries
  // on the record at 0, if any, have a timestamp.
  bool onFirstRecordStamped(uint32_t begin, uint32_t end) const;
  // Takes that block where no other reading of its bytes outweighs it: the
  // count of its entries, or 0.
  uint64_t takeByStructure(uint32_t at, uint32_t stretchBegin, uint32_t stretchEnd);
  // A block header just before `at` that belongs to a chain of linked
  // blocks: the count of its entries, up to its count, that are
  // well-formed one after another, or 0.
  uint64_t linkedBlockAt(uint32_t at, uint32_t stretchBegin, uint32_t stretchEnd) const;
  // A split moved a block's last entries to the block right behind its
  // room, where they come first: the room from `at` holds them as they were.
  // Skips them and returns where that block's header begins, or `at`.
  uint32_t skipMovedEntries(uint32_t at, uint32_t end);
  // The last entries of a run taken from `begin` up to `end`, where the
  // next block's header begins, that copy that block's first ones: how many.
  uint32_t movedBefore(uint32_t begin, uint32_t end) const;
  // Where the slots of zero bytes only from `at` on end, by `end`.
  uint64_t pastZeroSlots(uint64_t at, uint64_t end) const;
  // The `moved` slots from `slots` on, each on a record of its own, copy
  // the first entries of the block whose header lies at `header`: one of
  // the chain's, or one that leads a block and counts as many at least.
  bool movedInto(uint32_t slots, uint32_t moved, uint64_t header) const;
  // Skips the copies of `block`'s entries from `at` on; returns where they end.
  uint32_t skipCopies(uint32_t at, uint32_t end, const Block& block);
  // The entry at `at` would write the row of an entry before it among the entries
  // from `first` to `end`; with `versions` (in a block's room), or that row
  // but for its record.
  bool copyOfEarlierEntry(uint32_t at, uint32_t first, uint64_t end, bool versions = false);
  // The entry at `at`, right before a slot of zero bytes only, keeps the
  // record, time and number of an entry before it among the entries from
  // `first` on, and the first units of its longer text, then zeros: a copy
  // whose text zero-filled damage that began inside it cut.
  bool copyCutByZeros(uint32_t at, uint32_t first) const;
  // The entry at `at` has a time or a number: zero-filled damage that
  // begins inside a slot leaves neither.
  bool timeOrNumber(uint32_t at) const {
    return view_.timestamp(at) != 0 || view_.entryNumber(at) != 0;
  }
  // At least half the run's entries have a time or a number.
  bool mostHaveTimeOrNumber(const Run& run) const;
  // Every entry of the run looks right and has a whole record, the one at
  // 0, and most have a timestamp.
  bool onFirstRecordAlone(const Run& run) const;
  // Writes the entries of [begin, end) whose records check out, as one
  // place; those of the record at 0 only in a block on that record alone or
  // where records bear out the entries on both sides (the header of a
  // `headed` block standing in for the side its first entry lacks).
  void take(uint32_t placeOffset, uint32_t begin, uint32_t end, FoundLink link, uint32_t block,
            bool headed, bool onFirstRecord);
  FoundLink linkOf(uint32_t header) const;
  void noteStray(uint32_t begin, uint32_t end);

  const EntryFit& fit_;
  const StoreView& view_;
  ChainSurvey& chain_;
  // The chain begins or ends past the end of the index, its last header is
  // cut by that end, or its entries run past it: the index was cut short.
  bool indexCut_ = false;
  const LinkedBlocks& linked_;
  ScanReport& report_;
  const std::function<void(const FoundEntry&)>& onFound_;
  // A refused run is not tried again from a later entry of its phase: for
  // each phase, where its last refused run ended. This keeps the carving
  // linear; offsets only grow, so it serves every stretch.
  std::vector<uint32_t> refusedUntil_;
  // A refused run is judged on its first entries and records; a block in the
  // same phase behind them, led by its own header, is tried all the same.
  // Those tries are paid for from this many entries measured, a few for each
  // entry of the index, so that a crafted index full of headers stays
  // linear.
  uint64_t retryBudget_ = 0;
  // The same for the entries of blocks placed by structure.
  uint64_t structureBudget_ = 0;
  // The same for the entries measured again behind headerless runs cut
  // short by a block out of their step.
  uint64_t cutBudget_ = 0;
  // For each phase, where the entries that looked right from the last
  // offset measured end: a run is measured once, not again from each block
  // taken in it (a crafted index can read a block of one at every entry).
  std::vector<uint32_t> lookedRightUntil_;
  OtherReadings others_;
  Block lastFoundBlock_;
  // The last block whose header holds by structure that was refused for
  // want of evidence: where its counted entries start and end.
  Block refusedBlock_;
  // The same for the last whose count ends the stretch exactly and none
  // of whose entries a record bears out.
  Block refusedPlacedBlock_;
  // A block whose count a chain block cut short: the next stretch holds the
  // rest of its entries.
  Block pending_;
  // The chain block that last cut a block's count short.
  uint32_t countCutByChainAt_ = 0;
  // The header of the last place counted, if it had one: the rest of a
  // block a chain block cut adds to that place, not another.
  std::optional<uint32_t> lastCountedHeader_;
  // The entries last looked among for copies, sorted by their rows.
  uint32_t sortedFirst_ = 0;
  uint64_t sortedEnd_ = 0;
  EntriesByRow sortedEntries_;
  // The same, by all but their records: sorted only when a room asks.
  EntriesByRow sortedVersions_;
  bool versionsSorted_ = false;
  uint32_t accountedUntil_ = 0;
  // Where the sound blocks of the last path looked for end.
  uint64_t noPathUntil_ = 0;
  // Where the zero bytes from zerosFrom_ on end: zeroedSince asks from one
  // offset for entry after entry, and reads them once.
  uint64_t zerosFrom_ = ~uint64_t{0};
  uint64_t zerosEnd_ = 0;
  // The same for zerosBehind.
  uint32_t paddingFrom_ = 0;
  uint32_t paddingEnd_ = 0;
};

#endif  // RECOVER_CARVE_H_
