#include "recover/habits.h"

#include <algorithm>

namespace {

// Tab and the line breaks: record texts are messages, and a store whose
// learned records happen to hold none may hold them elsewhere.
constexpr uint32_t kRecordControlsAllowed = (1u << '\t') | (1u << '\n') | (1u << '\r');
// Without alignment one dataOffset in 256 ends in a zero byte; a store that
// aligns its records shows it in far more than one in this many.
constexpr uint64_t kAlignedShareOfAligningStore = 4;

}  // namespace

void HabitTally::add(const StoreView& view, uint32_t at, const RecordPlace& place) {
  add(view, at, place, view.textShape(view.entryField(at)),
      view.textShape(view.recordTextToCheck(place)));
}

void HabitTally::add(const StoreView& view, uint32_t at, const RecordPlace& place,
                     const TextShape& entry, const TextShape& record) {
  ++learnedFrom_;
  reservedSet_ += view.reservedByte(at) != 0;
  unpadded_ += !entry.padded;
  unstamped_ += view.timestamp(at) == 0;
  unnumbered_ += view.entryNumber(at) == 0;
  unnamed_ += entry.empty;
  recordsUncleared_ += !view.recordReservedZero(place);
  recordsUnfilled_ += !record.filled;
  // The first record of a data file lies at 0 in any store.
  offsetsAligned_ += (place.offset & 0xFF) == 0 && place.offset != 0;
  offsetBits_ |= place.offset;
  addOffset(place.offset);
  entryControls_ |= entry.controls;
  recordControls_ |= record.controls;
}

void HabitTally::addOffset(uint32_t offset) {
  // The record at 0 sits at every step.
  if (offset == 0 || offsetCount_ == offsets_.size()) return;
  const auto known = offsets_.begin() + static_cast<std::ptrdiff_t>(offsetCount_);
  if (std::find(offsets_.begin(), known, offset) == known) offsets_[offsetCount_++] = offset;
}

void HabitTally::addNeighbours(const StoreView& view, uint32_t before, uint32_t at) {
  ++neighbours_;
  inTurn_ += view.entryNumber(at) == view.entryNumber(before) + 1u;
}

void HabitTally::add(const HabitTally& other) {
  learnedFrom_ += other.learnedFrom_;
  reservedSet_ += other.reservedSet_;
  unpadded_ += other.unpadded_;
  unstamped_ += other.unstamped_;
  unnumbered_ += other.unnumbered_;
  unnamed_ += other.unnamed_;
  recordsUncleared_ += other.recordsUncleared_;
  recordsUnfilled_ += other.recordsUnfilled_;
  offsetsAligned_ += other.offsetsAligned_;
  offsetBits_ |= other.offsetBits_;
  for (size_t i = 0; i < other.offsetCount_; ++i) addOffset(other.offsets_[i]);
  neighbours_ += other.neighbours_;
  inTurn_ += other.inTurn_;
  entryControls_ |= other.entryControls_;
  recordControls_ |= other.recordControls_;
}

Habits HabitTally::habits() const {
  Habits habits;
  habits.numberedInTurn = neighbours_ >= kInTurnEvidence && inTurn_ * 4 >= neighbours_ * 3;
  // Counted on different records, not entries: a chain too short for the
  // other habits may show the step all the same.
  if (offsetCount_ == kAlignmentEvidence) {
    habits.recordAlignment = offsetBits_ & (~offsetBits_ + 1u);
  }
  if (learnedFrom_ < kHabitEvidence) return habits;
  habits.reservedZero = reservedSet_ == 0;
  habits.pads = unpadded_ == 0;
  habits.stamped = unstamped_ == 0;
  habits.numbered = unnumbered_ == 0;
  habits.named = unnamed_ == 0;
  habits.recordsKeptClear = recordsUncleared_ == 0;
  habits.recordsFilled = recordsUnfilled_ == 0;
  habits.offsetsUnaligned = offsetsAligned_ * kAlignedShareOfAligningStore <= learnedFrom_;
  // The control characters seen are all there are, once the evidence holds.
  habits.entryControls = entryControls_;
  habits.recordControls = recordControls_ | kRecordControlsAllowed;
  return habits;
}
