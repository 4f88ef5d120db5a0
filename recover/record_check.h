#ifndef RECOVER_RECORD_CHECK_H_
#define RECOVER_RECORD_CHECK_H_

#include <cstdint>
#include <vector>

#include "recover/habits.h"
#include "recover/store_view.h"

// Whether a record checks out: it lies whole in the data file, keeps the
// store's habits for records, and its text, read up to
// StoreView::kTextCheckLimit, is well-formed and holds no control character
// the store's records do not use (nor, where the store fills its texts, a
// zero unit).
//
// Readings of a crafted index may lead to one long record again and again,
// or into one long text at thousands of offsets, each read as a record of
// its own; reading the text for each would cost 64 KiB an entry. So the
// data file is read once, in stretches of kStretch bytes: for each stretch,
// and each alignment of the units, one bit says it was read and one that it
// holds no unit that ends a text or spoils it (a zero unit, a surrogate
// without its other half, a control character not allowed). A text's
// verdict reads at most its first stretch and the first later one that
// holds such a unit, and passes over the others by their bits; the last
// kDecided verdicts are kept by the record's offset, so that a record
// reached again and again is decided once. Memory: 4 bits for each
// kStretch bytes of the data file (2 in the legacy layout), at most 1/512
// of it, and 32 KiB.
class RecordCheck {
 public:
  static constexpr uint64_t kStretch = 256;
  // Texts of at most this many bytes are read whole, without the stretches'
  // bits: the two stretches such a text may touch cost as much to read.
  static constexpr uint64_t kReadAtOnce = 2 * kStretch;
  static constexpr size_t kDecided = 4096;

  RecordCheck(const StoreView& view, const Habits& habits);

  bool checksOut(uint32_t dataOffset) const;

 private:
  enum class Unit { Plain, Ends, Spoils };

  bool decide(uint32_t dataOffset) const;
  // The text of [begin, end) bytes, whole units, checks out.
  bool textChecksOut(uint64_t begin, uint64_t end) const;
  // The first unit from `begin` on, before `end` and aligned with `begin`,
  // that ends or spoils a text; kNone if there is none.
  uint64_t firstStop(uint64_t begin, uint64_t end) const;
  // The same, read unit by unit.
  uint64_t scan(uint64_t begin, uint64_t end) const;
  // Reads stretch `k` for units at `alignment`; true when nothing in it
  // ends or spoils a text.
  bool readStretch(size_t alignment, uint64_t k) const;
  // The first stretch from `k` to `last` not known to be clean, or last + 1.
  uint64_t firstNotClean(size_t alignment, uint64_t k, uint64_t last) const;
  Unit unitKind(uint64_t at) const;
  uint32_t unitAt(uint64_t at) const;

  static constexpr uint64_t kNone = ~uint64_t{0};

  const StoreView& view_;
  uint32_t allowedControls_;
  bool keptClear_;
  bool filled_;
  uint32_t unitSize_;
  // For each alignment of the units, a bit for each stretch.
  mutable std::vector<uint64_t> read_[2];
  mutable std::vector<uint64_t> clean_[2];
  // By a hash of the offset: the offset, shifted, and the verdict in the
  // lowest bit; kNone where none is kept.
  mutable std::vector<uint64_t> decided_;
};

#endif  // RECOVER_RECORD_CHECK_H_
