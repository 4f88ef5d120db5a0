#include "support/generated_store.h"

#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// splitmix64: fully specified, so the stores are the same everywhere (the
// standard distributions are not). Everything below is integer arithmetic
// for the same reason.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  uint32_t below(uint32_t bound) { return static_cast<uint32_t>(next() % bound); }
  // lo to hi, both included.
  uint32_t between(uint32_t lo, uint32_t hi) { return lo + below(hi - lo + 1); }
  bool percent(uint32_t chance) { return below(100) < chance; }
  template <typename T, size_t N>
  const T& pick(const T (&items)[N]) {
    return items[below(static_cast<uint32_t>(N))];
  }

 private:
  uint64_t state_;
};

// Words of each script, UTF-8. CJK words are written without blanks between
// them, as those languages are.
const char* const kEnglish[] = {
    "the",      "a",       "to",   "you",   "I",     "and",  "is",      "it",      "ok",
    "see",      "at",      "on",   "for",   "me",    "we",   "be",      "can",     "will",
    "just",     "now",     "home", "call",  "back",  "soon", "later",   "tonight", "meeting",
    "lunch",    "thanks",  "sure", "where", "are",   "what", "time",    "going",   "love",
    "good",     "morning", "yes",  "no",    "train", "late", "running", "bring",   "milk",
    "tomorrow", "Friday",  "5pm",  "10:30", "room"};
const char* const kLatin[] = {"caf\xC3\xA9",
                              ("\xC3\xBC"
                               "ber"),
                              ("Stra\xC3\x9F"
                               "e"),
                              "ni\xC3\xB1o",
                              "d\xC3\xA9j\xC3\xA0",
                              "\xC3\xA9t\xC3\xA9",
                              "gar\xC3\xA7on",
                              ("Gr\xC3\xBC\xC3\x9F"
                               "e"),
                              ("ma\xC3\xB1"
                               "ana"),
                              "se\xC3\xB1or",
                              "cr\xC3\xA8me",
                              "tr\xC3\xA8s",
                              "bient\xC3\xB4t",
                              "Z\xC3\xBCrich",
                              ("fran\xC3\xA7"
                               "ais"),
                              "\xC3\xA0",
                              "S\xC3\xA3o",
                              "Paulo",
                              "bonjour",
                              "merci",
                              "und",
                              "der",
                              "die",
                              "ich",
                              ("gr\xC3\xB6\xC3\x9F"
                               "er"),
                              ("K\xC3\xB8"
                               "benhavn"),
                              "\xC3\x85sa",
                              "p\xC3\xA5",
                              "qu\xC3\xA9",
                              "s\xC3\xAD",
                              "ma\xC5\x82y",
                              "\xC5\xBC\xC3\xB3\xC5\x82ty"};
const char* const kCyrillic[] = {"\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82",
                                 "\xD0\xBA\xD0\xB0\xD0\xBA",
                                 "\xD0\xB4\xD0\xB5\xD0\xBB\xD0\xB0",
                                 "\xD1\x81\xD0\xBF\xD0\xB0\xD1\x81\xD0\xB8\xD0\xB1\xD0\xBE",
                                 "\xD1\x85\xD0\xBE\xD1\x80\xD0\xBE\xD1\x88\xD0\xBE",
                                 "\xD0\xB7\xD0\xB0\xD0\xB2\xD1\x82\xD1\x80\xD0\xB0",
                                 "\xD0\xB2\xD1\x81\xD1\x82\xD1\x80\xD0\xB5\xD1\x87\xD0\xB0",
                                 "\xD0\xB4\xD0\xB0",
                                 "\xD0\xBD\xD0\xB5\xD1\x82",
                                 "\xD0\xBF\xD0\xBE\xD0\xBA\xD0\xB0",
                                 "\xD1\x8F",
                                 "\xD1\x82\xD1\x8B",
                                 "\xD0\xB4\xD0\xBE\xD0\xBC\xD0\xB0",
                                 "\xD0\xB2\xD0\xB5\xD1\x87\xD0\xB5\xD1\x80\xD0\xBE\xD0\xBC"};
const char* const kCjk[] = {"\xE4\xBD\xA0\xE5\xA5\xBD",  // ni hao
                            "\xE6\x98\x8E\xE5\xA4\xA9",
                            "\xE8\xA7\x81",
                            "\xE8\xB0\xA2\xE8\xB0\xA2",
                            "\xE4\xBC\x9A\xE8\xAE\xAE",
                            "\xE4\xBB\x8A\xE5\xA4\xA9",
                            "\xE6\x99\x9A\xE4\xB8\x8A",
                            "\xE5\x90\x83\xE9\xA5\xAD",
                            "\xE5\xA5\xBD\xE7\x9A\x84",
                            "\xE3\x81\x82\xE3\x82\x8A\xE3\x81\x8C\xE3\x81\xA8\xE3\x81\x86",
                            "\xE3\x81\x93\xE3\x82\x93\xE3\x81\xAB\xE3\x81\xA1\xE3\x81\xAF",
                            "\xE3\x80\x82",
                            "\xEF\xBC\x8C",
                            "\xEC\x95\x88\xEB\x85\x95"};
// Three outside the Basic Multilingual Plane (surrogate pairs in UTF-16)
// for each one inside it.
const char* const kEmoji[] = {"\xF0\x9F\x98\x80",         "\xF0\x9F\x91\x8D", "\xF0\x9F\x8E\x89",
                              "\xE2\x9D\xA4\xEF\xB8\x8F", "\xF0\x9F\x98\x82", "\xF0\x9F\x99\x8F",
                              "\xF0\x9F\x94\xA5",         "\xE2\x98\x95"};
const char* const kNames[] = {"Alice",
                              "Bob",
                              "Chlo\xC3\xA9",
                              "Jos\xC3\xA9",
                              "Zo\xC3\xAB",
                              "Mom",
                              "Dad",
                              "Work",
                              "Heidi \"H\"",
                              "Ivan, Jr.",
                              "\xD0\x9E\xD0\xBB\xD1\x8C\xD0\xB3\xD0\xB0",  // Olga
                              "\xD0\x94\xD0\xBC\xD0\xB8\xD1\x82\xD1\x80\xD0\xB8\xD0\xB9",
                              "\xE7\x8E\x8B\xE8\x8A\xB3",
                              "\xE6\x9D\x8E\xE9\x9B\xB7",
                              "\xE3\x81\x95\xE3\x81\x8F\xE3\x82\x89",
                              ("Dr. \xC3\x85sa \xC3\x96"
                               "berg-Lindqvist"),
                              "Fran\xC3\xA7ois",
                              "M\xC3\xBCller",
                              "Anna-Lena",
                              "Kowalski"};

enum class Script { English, Latin, Cyrillic, Cjk };

// Number of code points in UTF-8 `text`.
size_t countChars(std::string_view text) {
  size_t count = 0;
  for (const char c : text) count += (static_cast<uint8_t>(c) & 0xC0) != 0x80;
  return count;
}

// The longest prefix of UTF-8 `text` that ends on a character boundary and
// fits `limit` (UTF-16 units when `units`, bytes otherwise).
std::string_view fitPrefix(std::string_view text, size_t limit, bool units) {
  size_t used = 0;
  size_t end = 0;
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<uint8_t>(text[i]);
    const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    const size_t cost = units ? (length == 4 ? 2 : 1) : length;
    if (used + cost > limit) break;
    used += cost;
    i += length;
    end = i;
  }
  return text.substr(0, end);
}

// Record length in characters: mostly short, median near 60, a tail to a few
// thousand. Quantiles (per 100,000) with linear interpolation between them.
uint32_t recordLength(Random& random) {
  struct Point {
    uint32_t rank;
    uint32_t length;
  };
  static constexpr Point kQuantiles[] = {{0, 0},        {3000, 0},     {10000, 8},   {25000, 25},
                                         {50000, 60},   {75000, 130},  {90000, 250}, {97000, 600},
                                         {99500, 1500}, {100000, 3000}};
  const uint32_t rank = random.below(100000);
  for (size_t i = 1; i < std::size(kQuantiles); ++i) {
    const Point lo = kQuantiles[i - 1];
    const Point hi = kQuantiles[i];
    if (rank < hi.rank) {
      return lo.length + (hi.length - lo.length) * (rank - lo.rank) / (hi.rank - lo.rank);
    }
  }
  return kQuantiles[std::size(kQuantiles) - 1].length;
}

// A message of exactly `chars` characters in one main script, with commas,
// quotes, line breaks (CR LF and lone LF) and emoji mixed in.
std::string makeMessage(Random& random, uint32_t chars) {
  const uint32_t roll = random.below(100);
  const Script script = roll < 50   ? Script::English
                        : roll < 70 ? Script::Latin
                        : roll < 85 ? Script::Cyrillic
                                    : Script::Cjk;
  std::string text;
  size_t count = 0;
  while (count < chars) {
    std::string word;
    if (random.percent(4)) {
      word = random.pick(kEmoji);
    } else if (script == Script::English || random.percent(10)) {
      word = random.pick(kEnglish);
    } else if (script == Script::Latin) {
      word = random.percent(50) ? random.pick(kLatin) : random.pick(kEnglish);
    } else if (script == Script::Cyrillic) {
      word = random.pick(kCyrillic);
    } else {
      word = random.pick(kCjk);
    }
    if (random.percent(2)) word = "\"" + word + "\"";
    if (!text.empty() && script != Script::Cjk) {
      const uint32_t gap = random.below(200);
      text += gap == 0 ? "\r\n" : gap == 1 ? "\n" : gap < 12 ? ", " : gap < 18 ? ". " : " ";
    }
    text += word;
    count = countChars(text);
  }
  // Cut to exactly `chars` characters.
  size_t kept = 0;
  size_t end = 0;
  while (kept < chars && end < text.size()) {
    ++end;
    while (end < text.size() && (static_cast<uint8_t>(text[end]) & 0xC0) == 0x80) ++end;
    ++kept;
  }
  text.resize(end);
  return text;
}

// A sender: a name, a phone number or a group with an emoji.
std::string makeSender(Random& random) {
  const uint32_t roll = random.below(100);
  if (roll < 60) {
    std::string name = random.pick(kNames);
    if (random.percent(30)) name += std::string(" ") + random.pick(kNames);
    return name;
  }
  if (roll < 85) {
    std::string number = "+";
    number += std::to_string(random.between(1, 99));
    number += ' ';
    for (uint32_t digits = random.between(7, 11); digits > 0; --digits) {
      number.push_back(static_cast<char>('0' + random.below(10)));
    }
    return number;
  }
  return std::string(random.pick(kNames)) + " " + random.pick(kEmoji);
}

}  // namespace

StoreBuilder generatedStore(StoreLayout layout, uint64_t entries, uint64_t seed) {
  Random random(seed);
  StoreBuilder store(layout);
  const bool current = layout == StoreLayout::Current;

  std::vector<std::vector<EntrySpec>> blocks;
  std::vector<uint32_t> recentRecords;
  uint32_t time = 1420070400;  // 2015-01-01 00:00:00 UTC
  uint32_t number = 1;
  uint32_t blockLeft = 0;
  for (uint64_t i = 0; i < entries; ++i) {
    if (blockLeft == 0) {
      blocks.emplace_back();
      blockLeft = random.between(200, 400);
    }
    --blockLeft;

    // A forwarded or repeated message shares a recent record.
    uint32_t record;
    if (!recentRecords.empty() && random.percent(5)) {
      record = recentRecords[random.below(static_cast<uint32_t>(recentRecords.size()))];
    } else {
      const uint32_t flagRoll = random.below(100);
      const uint8_t flag = flagRoll < 60 ? 1 : flagRoll < 90 ? 2 : flagRoll < 95 ? 0 : 3;
      record = store.addRecord(makeMessage(random, recordLength(random)), flag);
      if (recentRecords.size() < 1000) {
        recentRecords.push_back(record);
      } else {
        recentRecords[random.below(1000)] = record;
      }
    }

    // Conversations: mostly seconds apart, sometimes minutes, now and then
    // hours. Wraps around past 2106 for very large stores, which is fine.
    const uint32_t gapRoll = random.below(100);
    time += gapRoll < 85   ? random.between(1, 90)
            : gapRoll < 98 ? random.between(90, 1800)
                           : random.between(1800, 43200);
    number += random.percent(1) ? random.between(2, 50) : 1;

    const std::string sender = makeSender(random);
    const std::string_view fitted =
        fitPrefix(sender, current ? kCurrentEntryTextSize / 2 : kLegacyEntryTextSize, current);
    blocks.back().push_back({record, time, number, std::string(fitted)});
  }

  // The chain visits the blocks in the order they were filled; the file holds
  // them in a shuffled order (Fisher-Yates).
  std::vector<size_t> fileSlot(blocks.size());
  for (size_t b = 0; b < fileSlot.size(); ++b) fileSlot[b] = b;
  for (size_t b = fileSlot.size(); b > 1; --b) {
    std::swap(fileSlot[b - 1], fileSlot[random.below(static_cast<uint32_t>(b))]);
  }
  bool inFileOrder = true;
  for (size_t b = 0; b < fileSlot.size(); ++b) inFileOrder = inFileOrder && fileSlot[b] == b;
  if (inFileOrder && fileSlot.size() > 1) std::swap(fileSlot[0], fileSlot[1]);
  std::vector<std::vector<EntrySpec>> placed(blocks.size());
  std::vector<size_t> chainOrder(blocks.size());
  for (size_t b = 0; b < blocks.size(); ++b) {
    placed[fileSlot[b]] = std::move(blocks[b]);
    chainOrder[b] = fileSlot[b];
  }
  store.chainBlocks(placed, chainOrder);
  return store;
}
