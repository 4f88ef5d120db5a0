/*
 * Fills a store with pseudo-random entries for a given layout, count and seed. Each entry points
 * to a new record or, about one time in twenty once records exist, to one added earlier. Entries
 * are gathered into blocks, and the store receives these together with their chain order at the
 * end. All draws come from one generator, so adding or removing one changes everything generated
 * after it.
 */
#include "tools/generated_store.h"

#include <string>
#include <vector>

namespace {

// splitmix64: fully specified, so the stores are the same everywhere (the
// standard distributions are not).
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Gives 0 to bound - 1; bound must not be 0, as it is the divisor.
  uint32_t below(uint32_t bound) { return static_cast<uint32_t>(next() % bound); }

 private:
  uint64_t state_;
};

// Mixes characters of one to four UTF-8 bytes with quotes, a comma and a line break.
const char* const kWords[] = {"hello", "ok", "caf\xC3\xA9", "\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82",
                              "\xE4\xBD\xA0\xE5\xA5\xBD", "\xF0\x9F\x98\x80", "\"quoted\"", "a,b", "line\r\nbreak",
                              "the", "meeting", "tomorrow"};

std::string makeText(Random& random, uint32_t words) {
  std::string text;
  for (uint32_t i = 0; i < words; ++i) {
    if (i > 0) text.push_back(' ');
    text += kWords[random.below(static_cast<uint32_t>(std::size(kWords)))];
  }
  return text;
}

}  // namespace

StoreBuilder generatedStore(StoreLayout layout, uint64_t entries, uint64_t seed) {
  Random random(seed);
  StoreBuilder store(layout);
  constexpr uint64_t kPerBlock = 300;

  std::vector<std::vector<EntrySpec>> blocks;
  uint32_t time = 1262304000;
  std::vector<uint32_t> records;
  for (uint64_t i = 0; i < entries; ++i) {
    // Opens a block before its first entry is pushed: 301 entries make two blocks, the second
    // holding one.
    if (i % kPerBlock == 0) blocks.emplace_back();
    uint32_t record;
    // The empty check must come first, or the draw below it could be asked for a bound of 0.
    if (!records.empty() && random.below(20) == 0) {
      record = records[random.below(static_cast<uint32_t>(records.size()))];
    } else {
      record = store.addRecord(makeText(random, random.below(12)), static_cast<uint8_t>(random.below(4)));
      records.push_back(record);
    }
    // Steps of 0 to 599, so neighbouring entries can share a time.
    time += random.below(600);
    blocks.back().push_back({record, time, static_cast<uint32_t>(i + 1), makeText(random, random.below(2) + 1)});
  }
  // Chained in an order other than the file order: every other block first.
  std::vector<size_t> order;
  // Five blocks are chained as 0, 2, 4, 1, 3.
  for (size_t b = 0; b < blocks.size(); b += 2) order.push_back(b);
  for (size_t b = 1; b < blocks.size(); b += 2) order.push_back(b);
  store.chainBlocks(blocks, order);
  return store;
}
