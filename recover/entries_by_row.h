#ifndef RECOVER_ENTRIES_BY_ROW_H_
#define RECOVER_ENTRIES_BY_ROW_H_

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "recover/store_view.h"

// Entries of the index sorted by the bytes their rows are made of, four
// bytes for each, to tell copies: an entry that would write the row another
// writes. What follows an entry text's end is left out: padding, which
// damage that starts inside the entry may have zeroed in one copy alone,
// says nothing; nor does the reserved byte.
class EntriesByRow {
 public:
  // What two entries must share: the whole row, or all of it but the
  // record (an entry as it was before its record was written anew).
  enum class Fields { Row, RowButRecord };

  explicit EntriesByRow(const StoreView& view, Fields fields = Fields::Row)
      : view_(view), from_(firstCompared(fields)) {}

  void clear() { offsets_.clear(); }
  // Entries of one row keep the order they were added in: added in index
  // order, the first of a row is found without walking its copies.
  void add(uint32_t at) { offsets_.push_back(at); }
  void sort() { std::stable_sort(offsets_.begin(), offsets_.end(), Before{view_, from_}); }
  size_t size() const { return offsets_.size(); }
  std::span<const uint32_t> offsets() const { return offsets_; }
  // The entries at `a` and `b` write one row.
  static bool sameRow(const StoreView& view, uint32_t a, uint32_t b, Fields fields = Fields::Row);
  // The entries added whose rows equal that of the entry at `at`, in the
  // order they were added; sorted first.
  std::span<const uint32_t> same(uint32_t at) const {
    const auto [first, last] =
        std::equal_range(offsets_.begin(), offsets_.end(), at, Before{view_, from_});
    return {first, last};
  }

 private:
  // The first byte of the fixed fields compared: a row is written from the
  // dataOffset on; its record aside, from the timestamp on.
  static constexpr uint32_t firstCompared(Fields fields) {
    return fields == Fields::Row ? kDataOffsetOffset : kTimestampOffset;
  }

  struct Before {
    const StoreView& view;
    uint32_t from;  // the first byte of the fixed fields compared
    bool operator()(uint32_t a, uint32_t b) const {
      const uint8_t* const x = view.index().data() + a;
      const uint8_t* const y = view.index().data() + b;
      if (const int order = std::memcmp(x + from, y + from, kEntryFixedSize - from)) {
        return order < 0;
      }
      return compareTexts(view.layout(), x, y) < 0;
    }
  };

  // The texts of the entries at `x` and `y`, unit by unit up to and with
  // the first zero unit, in the order of their bytes.
  static int compareTexts(StoreLayout layout, const uint8_t* x, const uint8_t* y) {
    const uint32_t unit = layout == StoreLayout::Current ? 2 : 1;
    const uint32_t textEnd = kEntryFixedSize + entryTextSize(layout) / unit * unit;
    for (uint32_t at = kEntryFixedSize; at < textEnd; at += unit) {
      if (const int order = std::memcmp(x + at, y + at, unit)) return order;
      if (x[at] == 0 && x[at + unit - 1] == 0) return 0;
    }
    return 0;
  }

  const StoreView& view_;
  uint32_t from_;
  std::vector<uint32_t> offsets_;
};

inline bool EntriesByRow::sameRow(const StoreView& view, uint32_t a, uint32_t b, Fields fields) {
  const uint8_t* const x = view.index().data() + a;
  const uint8_t* const y = view.index().data() + b;
  // Fields of fixed sizes, so that the compiler compares them in place.
  constexpr uint32_t kRowFrom = firstCompared(Fields::Row);
  constexpr uint32_t kVersionFrom = firstCompared(Fields::RowButRecord);
  const bool fixedEqual =
      fields == Fields::Row
          ? std::memcmp(x + kRowFrom, y + kRowFrom, kEntryFixedSize - kRowFrom) == 0
          : std::memcmp(x + kVersionFrom, y + kVersionFrom, kEntryFixedSize - kVersionFrom) == 0;
  return fixedEqual && compareTexts(view.layout(), x, y) == 0;
}

#endif  // RECOVER_ENTRIES_BY_ROW_H_
