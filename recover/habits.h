#ifndef RECOVER_HABITS_H_
#define RECOVER_HABITS_H_

#include <array>
#include <cstddef>
#include <cstdint>

#include "recover/store_view.h"

// What a store shows of itself in the bytes the format leaves open: whether
// its entries keep their reserved byte at 0, pad their texts with zeros,
// leave no timestamp, entry number or entry text empty; whether its records
// keep their six reserved bytes at 0 and fill their text to its length; where
// its records sit; which control characters its texts use. A scan may hold
// candidates to a habit only where the store has shown it: a store made by
// another program may fill those bytes in any way.

// The habits, as learned. Without evidence every one is off.
struct Habits {
  bool reservedZero = false;      // an entry's first byte is 0
  bool pads = false;              // entry texts are followed by zero bytes only
  bool stamped = false;           // no timestamp is 0
  bool numbered = false;          // no entry number is 0
  bool named = false;             // no entry text is empty
  bool recordsKeptClear = false;  // a record's first six bytes are 0
  bool recordsFilled = false;     // no zero unit ends a record's text early
  bool offsetsUnaligned = false;  // few dataOffsets end in a zero byte
  bool numberedInTurn = false;    // entries are mostly numbered one past the one before
  // Every record starts at a multiple of this (a power of two); 1 where
  // records sit anywhere.
  uint32_t recordAlignment = 1;
  // The control characters entry and record texts may hold. Without
  // evidence: any.
  uint32_t entryControls = ~uint32_t{0};
  uint32_t recordControls = ~uint32_t{0};
};

// A habit holds when at least this many entries show it and none breaks it.
// A store that breaks a habit in one entry of a hundred or more shows no
// break in 459 independent entries with a chance below 1 % (0.99^459 <
// 0.01); a store that breaks it more rarely loses at most that share of its
// entries to the habit.
constexpr uint64_t kHabitEvidence = 459;
// Entries are numbered in turn when at least this many neighbours show it
// and three in four of them are: a store whose neighbours are in turn half
// the time or less shows that with a chance below 1e-4 (Binomial(64, 1/2)
// at 48 or more). A jump where entries were removed, or a number repeated,
// breaks it now and then.
constexpr uint64_t kInTurnEvidence = 64;

// Records sit at a multiple of 2^k bytes when this many different ones (not
// entries: many may share one record) all do, and none learned breaks it: a
// store that places its records anywhere shows that with a chance of
// 2^-20 at most.
constexpr size_t kAlignmentEvidence = 20;

// Entries whose record is whole, counted with how many of them break each
// habit. Entries at the edge of a zero-filled stretch teach nothing: damage
// that ends inside one makes its first fields zero.
class HabitTally {
 public:
  // Counts the entry at `at`, whose record is whole and whose texts are
  // well-formed.
  void add(const StoreView& view, uint32_t at, const RecordPlace& place);
  // The same, with the shapes of the entry's text and its record's text
  // (up to StoreView::kTextCheckLimit) already read.
  void add(const StoreView& view, uint32_t at, const RecordPlace& place, const TextShape& entry,
           const TextShape& record);
  void add(const HabitTally& other);
  // Counts the neighbours `before` and `at`, one behind the other in a
  // block, read in step, their records whole or not.
  void addNeighbours(const StoreView& view, uint32_t before, uint32_t at);

  uint64_t learnedFrom() const { return learnedFrom_; }
  Habits habits() const;

 private:
  uint64_t learnedFrom_ = 0;
  uint64_t reservedSet_ = 0;
  uint64_t unpadded_ = 0;
  uint64_t unstamped_ = 0;
  uint64_t unnumbered_ = 0;
  uint64_t unnamed_ = 0;
  uint64_t recordsUncleared_ = 0;
  uint64_t recordsUnfilled_ = 0;
  uint64_t offsetsAligned_ = 0;
  uint32_t offsetBits_ = 0;  // every learned dataOffset, or-ed
  // Different dataOffsets learned, up to kAlignmentEvidence of them.
  std::array<uint32_t, kAlignmentEvidence> offsets_{};
  size_t offsetCount_ = 0;
  void addOffset(uint32_t offset);
  uint64_t neighbours_ = 0;
  uint64_t inTurn_ = 0;
  uint32_t entryControls_ = 0;
  uint32_t recordControls_ = 0;
};

#endif  // RECOVER_HABITS_H_
