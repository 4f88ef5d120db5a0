#include "recover/record_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "support/store_builder.h"

namespace {

// What a record's check said before verdicts were kept: its whole text read
// on each call.
bool readWhole(const StoreView& view, const Habits& habits, uint32_t offset) {
  const RecordPlace place = view.recordPlace(offset);
  if (place.fit != RecordPlace::Fit::Whole) return false;
  if (habits.recordsKeptClear && !view.recordReservedZero(place)) return false;
  const TextShape text = view.textShape(view.recordTextToCheck(place));
  if (habits.recordsFilled && !text.filled) return false;
  return text.wellFormed && (text.controls & ~habits.recordControls) == 0;
}

// A unit of text that is often one that ends or spoils a text: zero, a
// control character, half a surrogate pair; small ones, so that lengths read
// from text bytes often fit the file.
std::string randomUnit(StoreLayout layout, std::mt19937_64& random) {
  static const uint16_t kWide[] = {0x0041, 0x0041, 0x0041, 0x0101, 0x0100, 0x0001, 0x0001,
                                   0x0002, 0x000A, 0x0000, 0xD83D, 0xDE00, 0x0041, 0x0000};
  static const uint8_t kNarrow[] = {0x41, 0x41, 0x41, 0xC3, 0x01, 0x02, 0x0A, 0x00, 0x00, 0x00};
  if (layout == StoreLayout::Legacy) {
    return std::string(1, static_cast<char>(kNarrow[random() % std::size(kNarrow)]));
  }
  // Pairs; U+10000's first half has a zero low byte, so that a length read
  // from text bytes fits the file where a text starts on its second half.
  if (random() % 8 == 0) return utf8ToUtf16Le("\xF0\x9F\x98\x80");
  if (random() % 8 == 0) return utf8ToUtf16Le("\xF0\x90\x80\x80");
  const uint16_t unit = kWide[random() % std::size(kWide)];
  return {static_cast<char>(unit & 0xFF), static_cast<char>(unit >> 8)};
}

// Records of random units, short ones and a few longer than a text is read,
// with the units that end or spoil a text here and there in them.
StoreBuilder recordsOfRandomUnits(StoreLayout layout, uint64_t seed) {
  std::mt19937_64 random(seed);
  StoreBuilder store(layout);
  for (int r = 0; r < 400; ++r) {
    const bool longer = r % 100 == 7;
    const size_t units = longer ? 40000 : random() % 300;
    std::string text;
    for (size_t u = 0; u < units; ++u) {
      // Long texts plain, but for a few units that end or spoil them.
      text +=
          longer && random() % 5000 != 0 ? store.recordTextBytes("a") : randomUnit(layout, random);
    }
    store.addRawRecord(static_cast<uint32_t>(text.size()) + (layout == StoreLayout::Legacy),
                       static_cast<uint8_t>(r), text);
  }
  return store;
}

// Every offset of the data file, asked in order, backwards, at random and
// twice over, gets the verdict a whole reading gives, whatever the habits: the
// stretches read before change no verdict.
TEST(ScanRecordCheck, KeptVerdictsAgreeWithReadingEachText) {
  Habits filled;
  filled.recordsFilled = true;
  Habits fewControls;
  fewControls.recordControls = (1u << '\t') | (1u << '\n') | (1u << '\r');
  Habits keptClear;
  keptClear.recordsKeptClear = true;
  const struct {
    const char* name;
    Habits habits;
  } habitCases[] = {{"no habits", Habits{}},
                    {"texts fill their records", filled},
                    {"tab and line breaks only", fewControls},
                    {"reserved bytes at 0", keptClear}};

  for (const StoreLayout layout : {StoreLayout::Current, StoreLayout::Legacy}) {
    SCOPED_TRACE(layout == StoreLayout::Current ? "current layout" : "legacy layout");
    const StoreBuilder store = recordsOfRandomUnits(layout, 7);
    uint64_t failed = 0;
    const std::string& bytes = store.data();
    const StoreView view({}, {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()},
                         layout);
    std::vector<uint32_t> ascending(bytes.size());
    std::iota(ascending.begin(), ascending.end(), uint32_t{0});
    std::vector<uint32_t> descending(ascending.rbegin(), ascending.rend());
    std::vector<uint32_t> shuffled = ascending;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937_64(11));
    // Each twice, the second time from the verdicts kept.
    std::vector<uint32_t> twice = shuffled;
    twice.insert(twice.end(), ascending.begin(), ascending.end());

    for (const auto& c : habitCases) {
      SCOPED_TRACE(c.name);
      std::vector<bool> expected(bytes.size());
      uint64_t whole = 0;
      uint64_t checkedOut = 0;
      for (uint32_t offset = 0; offset < bytes.size(); ++offset) {
        expected[offset] = readWhole(view, c.habits, offset);
        whole += view.recordPlace(offset).fit == RecordPlace::Fit::Whole;
        checkedOut += expected[offset];
      }
      // Enough of both verdicts, on records read from text bytes too.
      // Enough records that check out, many of them read from text bytes.
      EXPECT_GT(checkedOut, 300u);
      failed += whole - checkedOut;

      for (const auto* order : {&ascending, &descending, &shuffled, &twice}) {
        const RecordCheck check(view, c.habits);
        uint64_t wrong = 0;
        uint32_t firstWrong = 0;
        for (const uint32_t offset : *order) {
          if (check.checksOut(offset) != expected[offset] && wrong++ == 0) firstWrong = offset;
        }
        EXPECT_EQ(wrong, 0u) << "first at data offset " << firstWrong;
      }
    }
    EXPECT_GT(failed, 1000u);
  }
}

}  // namespace
