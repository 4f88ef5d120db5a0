#ifndef RECOVER_FIT_H_
#define RECOVER_FIT_H_

#include <cstdint>
#include <utility>
#include <vector>

#include "recover/habits.h"
#include "recover/record_check.h"
#include "recover/store_view.h"

// Whether bytes of the index fit the shape of this store's entries: the
// format's structure always, the store's habits where it has shown them.
class EntryFit {
 public:
  EntryFit(const StoreView& view, const Habits& habits)
      : view_(view),
        habits_(habits),
        records_(view, habits),
        shapes_(kShapesKept, {~uint32_t{0}, TextShape{}}) {}

  const StoreView& view() const { return view_; }
  const Habits& habits() const { return habits_; }

  // The index alone: the slot at `at` lies in the index, is not zero bytes
  // only, holds a well-formed entry text and keeps the store's habits.
  bool looksRight(uint32_t at) const;
  // The format alone, whatever the store's habits: the slot lies in the
  // index, is not zero bytes only and holds a well-formed entry text.
  bool wellFormed(uint32_t at) const;
  // The entry's record lies whole in the data file, its text is well-formed
  // and it keeps the store's habits for records.
  bool recordChecksOut(uint32_t at) const;
  // The same, as evidence that the entry is one: a dataOffset of 0 is what
  // zero bytes read as, and any reading that crosses padding finds the
  // record at 0 there, so a record reached only so bears nothing out; nor
  // does a record of zero bytes only, which any zero-filled stretch of the
  // data file holds at every offset, nor one off the step the store's
  // records sit at.
  bool recordBearsOut(uint32_t at) const;
  // Entries in a row, each with a record of its own, that show a second
  // step of records.
  static constexpr uint32_t kOffStepWindow = 8;
  // The entry's number is one past the entry's before it and one short of
  // the entry's after it, in a store that numbers its entries in turn: the
  // three are read in their own step, whatever their records.
  bool inTurn(uint32_t at) const;
  // Where the entry's record lies in the data file: header and whole text.
  uint64_t recordEnd(uint32_t at) const;
  // How the text of the entry at `at`, which lies in the index, is made.
  TextShape entryShape(uint32_t at) const;

  // Zero-filled damage that ends inside an entry leaves its first fields
  // zero, and one that starts inside an entry leaves its last ones zero;
  // either way the entry reads as another. Such an entry is told by a slot
  // of zero bytes beside it, and by zeros where the damage may have reached
  // its dataOffset (from the front) or its entry number (from the back).
  bool zeroDamageMayEndInside(uint32_t at) const;
  bool zeroDamageMayStartInside(uint32_t at) const;

 private:
  // The entry's record checks out, is not the record at 0 and is not zero
  // bytes only: the same as recordBearsOut but for the step.
  bool ownRecord(uint32_t at) const;
  // The entry at `at`, whose record is its own but off the step, lies in a
  // window of kOffStepWindow such entries in a row.
  bool inSecondStep(uint32_t at) const;

  const StoreView& view_;
  const Habits& habits_;
  RecordCheck records_;
  // A run is measured, weighed against other readings and taken, and each
  // step asks for the texts of the same entries: the last shapes read are
  // kept by the entry's offset (~0, where no entry can lie, for none).
  static constexpr size_t kShapesKept = 4096;
  mutable std::vector<std::pair<uint32_t, TextShape>> shapes_;
};

#endif  // RECOVER_FIT_H_
