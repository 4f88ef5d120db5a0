#ifndef RECOVER_READINGS_H_
#define RECOVER_READINGS_H_

#include <cstdint>

#include "recover/fit.h"

// A reading of the index is a phase: the offsets, one entry size apart, at
// which entries are taken to start. The index alone cannot always tell the
// true reading from one a few bytes off (in the current layout a reading one
// byte early lines the texts' high bytes up with the padding); the records
// can: the true reading's dataOffsets lead to records, mostly different
// ones, where another's lead nowhere, or now and then to one record.

// How many entries of a reading, from its start, readings are compared on.
// Eight entries of a true reading nearly all have records; eight of another
// nearly all have none.
constexpr uint32_t kReadingWindow = 8;
// "Most" entries of a reading have records when at least one in this many
// does: a true reading over a data file with some records lost still has
// most, a reading out of step has hardly any.
constexpr uint64_t kReadingMostly = 2;

struct ReadingScore {
  uint32_t lined = 0;  // entries that look right, from the start on
  // Of those, entries whose record bears them out; 0 when records overlap.
  uint32_t withRecord = 0;
  uint32_t records = 0;  // different records among them, as RecordsMet counts them
};

// The reading from `at`, over at most `window` entries that look right and
// end by `end`.
ReadingScore scoreReading(const EntryFit& fit, uint64_t at, uint64_t end, uint32_t window);

// The other readings that start within the entry at `at`, each over its
// first kReadingWindow entries that end by `end`: the most entries one of
// them lines up for, and the most records and entries with a record one of
// them finds.
//
// Runs are weighed in index order, mostly one byte after another, and each
// reading is one of the next run's others too: a crafted index can have
// nearly every byte start a run worth weighing. So each reading is scored
// once, on its first 1 to kReadingWindow entries, and kept while runs that
// start within an entry before it are weighed: a fixed memory.
class OtherReadings {
 public:
  explicit OtherReadings(const EntryFit& fit) : fit_(fit) {}

  // Each reading is scored once when `at` only grows from call to call.
  ReadingScore best(uint32_t at, uint64_t end);
  // best(at, end).withRecord > withRecord, told without reading the
  // entries of a reading whose dataOffsets cannot find as many records.
  bool findsMoreThan(uint32_t at, uint64_t end, uint32_t withRecord);

 private:
  // The scores of a reading on its first 0 to kReadingWindow entries, as
  // scoreReading gives them with an `end` that stops it there.
  struct Kept {
    uint64_t start = ~uint64_t{0};
    uint32_t lined = 0;  // entries that look right from the start, at most the window
    ReadingScore onFirst[kReadingWindow + 1];
  };
  static constexpr size_t kKept = 64;  // more than the starts within an entry

  const Kept& kept(uint64_t start);

  const EntryFit& fit_;
  Kept kept_[kKept];
};

#endif  // RECOVER_READINGS_H_
