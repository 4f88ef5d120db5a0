#include "recover/offset_sort.h"

#include <algorithm>
#include <array>
#include <vector>

namespace {

constexpr unsigned kDigitBits = 11;
constexpr uint32_t kDigits = uint32_t{1} << kDigitBits;
constexpr unsigned kPasses = (32 + kDigitBits - 1) / kDigitBits;
// Below this many, the counting costs more than the sort it spares.
constexpr size_t kFewOffsets = 256;

}  // namespace

void sortOffsets(std::span<uint32_t> offsets) {
  if (offsets.size() < kFewOffsets) {
    std::sort(offsets.begin(), offsets.end());
    return;
  }
  std::vector<std::array<uint32_t, kDigits>> counts(kPasses);
  for (const uint32_t offset : offsets) {
    for (unsigned pass = 0; pass < kPasses; ++pass) {
      ++counts[pass][(offset >> (pass * kDigitBits)) & (kDigits - 1)];
    }
  }
  std::vector<uint32_t> other(offsets.size());
  uint32_t* from = offsets.data();
  uint32_t* to = other.data();
  for (unsigned pass = 0; pass < kPasses; ++pass) {
    std::array<uint32_t, kDigits>& starts = counts[pass];
    // A digit every offset shares moves nothing.
    if (std::find(starts.begin(), starts.end(), offsets.size()) != starts.end()) continue;
    uint32_t start = 0;
    for (uint32_t& count : starts) {
      const uint32_t here = count;
      count = start;
      start += here;
    }
    for (size_t i = 0; i < offsets.size(); ++i) {
      to[starts[(from[i] >> (pass * kDigitBits)) & (kDigits - 1)]++] = from[i];
    }
    std::swap(from, to);
  }
  if (from != offsets.data()) std::copy(from, from + offsets.size(), offsets.data());
}
