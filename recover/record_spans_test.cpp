#include "recover/record_spans.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

TEST(RecordSpans, RecordsLieApartButForALengthThatRunsOnIntoTheNextHeader) {
  constexpr uint64_t h = kRecordHeaderSize;
  const struct {
    const char* name;
    std::vector<std::pair<uint64_t, uint64_t>> spans;
    bool apart;
  } cases[] = {
      {"back to back", {{0, h + 4}, {h + 4, 2 * h + 4}}, true},
      {"the same record again", {{0, h + 4}, {0, h + 4}}, true},
      {"a length that runs on a header's length", {{0, h + 4 + h}, {h + 4, 2 * h + 4}}, true},
      {"a length that runs on past the next header", {{0, 2 * h + 5}, {h + 4, 2 * h + 4}}, false},
      {"records of no text one byte apart", {{45, 45 + h}, {46, 46 + h}}, false},
      {"the same, met in the other order", {{46, 46 + h}, {45, 45 + h}}, false},
      {"a header inside a record's text", {{0, 100}, {50, 50 + h}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordSpans spans;
    for (const auto& [begin, end] : c.spans) spans.add(begin, end);
    EXPECT_EQ(c.apart, spans.apart());
  }
}

}  // namespace
