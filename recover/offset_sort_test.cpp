#include "recover/offset_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

// Each pass is stable and the passes go from the low digit up: any slip
// shows as an order that differs from the plain sort's.
TEST(OffsetSort, SortsAsTheComparisonSortDoes) {
  std::mt19937 random(7);
  struct Case {
    const char* name;
    uint32_t mask;  // the bits an offset may have
    size_t count;
  };
  const Case cases[] = {
      {"few, sorted by comparison", 0xFFFFFFFFu, 100},
      {"any 32 bits, the top digit short", 0xFFFFFFFFu, 50000},
      {"the high digits all zero, skipped", 0x7FFu, 5000},
      {"many repeated", 0x3u, 5000},
  };
  for (const Case& c : cases) {
    std::vector<uint32_t> offsets(c.count);
    for (uint32_t& offset : offsets) offset = static_cast<uint32_t>(random()) & c.mask;
    offsets.push_back(0xFFFFFFFFu & c.mask);
    offsets.push_back(0);
    std::vector<uint32_t> expected = offsets;
    std::sort(expected.begin(), expected.end());
    sortOffsets(offsets);
    EXPECT_EQ(offsets, expected) << c.name;
  }
}
