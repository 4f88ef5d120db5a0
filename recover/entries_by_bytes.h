#ifndef RECOVER_ENTRIES_BY_BYTES_H_
#define RECOVER_ENTRIES_BY_BYTES_H_

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "recover/store_view.h"

// Entries of the index sorted by their bytes, four bytes for each, to tell
// copies: an entry whose bytes equal another's.
class EntriesByBytes {
 public:
  explicit EntriesByBytes(const StoreView& view) : view_(view) {}

  void clear() { offsets_.clear(); }
  void add(uint32_t at) { offsets_.push_back(at); }
  void sort() { std::sort(offsets_.begin(), offsets_.end(), Before{view_}); }
  // The entries added whose bytes equal those of the entry at `at`; sorted
  // first.
  std::span<const uint32_t> same(uint32_t at) const {
    const auto [first, last] =
        std::equal_range(offsets_.begin(), offsets_.end(), at, Before{view_});
    return {first, last};
  }

 private:
  struct Before {
    const StoreView& view;
    bool operator()(uint32_t a, uint32_t b) const {
      return std::memcmp(view.index().data() + a, view.index().data() + b, view.entrySize()) < 0;
    }
  };

  const StoreView& view_;
  std::vector<uint32_t> offsets_;
};

#endif  // RECOVER_ENTRIES_BY_BYTES_H_
