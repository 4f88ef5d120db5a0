/*
 * Builds test-like message stores whose content depends wholly on layout, entry count, seed and
 * variety, and can list the entries it wrote. One loop per kind of store makes records, groups
 * entries into blocks, then places the blocks shuffled and links them back into the order they
 * were filled. All chance comes from small generators passed by reference, so the sequence of
 * draws is shared state: adding, dropping or reordering a draw changes what follows it. A varied
 * store first derives its choices from the seed, then uses one generator for texts and times and
 * another for the choices' chances and filler bytes.
 */
#include "support/generated_store.h"

#include <algorithm>
#include <iterator>
#include <map>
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
  // The seed is the whole state, so equal seeds give equal sequences; copying a Random would make
  // two generators that repeat each other.
  explicit Random(uint64_t seed) : state_(seed) {}
  // Each call moves the state by a fixed odd step that wraps at 64 bits, then mixes a copy of it,
  // so the state itself never depends on the mixing.
  uint64_t next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // `bound` must not be 0, as the remainder would be undefined. Each call costs exactly one draw,
  // whatever the bound.
  uint32_t below(uint32_t bound) { return static_cast<uint32_t>(next() % bound); }
  // lo to hi, both included.
  uint32_t between(uint32_t lo, uint32_t hi) { return lo + below(hi - lo + 1); }
  // Draws even when `chance` is 0 or 100, so a fixed outcome still moves the sequence on.
  bool percent(uint32_t chance) { return below(100) < chance; }
  // N comes from the array's type, so lengthening a word table changes the remainder and with it
  // which items later picks return for old seeds.
  template <typename T, size_t N>
  const T& pick(const T (&items)[N]) {
    return items[below(static_cast<uint32_t>(N))];
  }

 private:
  // Advanced by every draw, which is why the helpers below take Random by reference and not by
  // value.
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
// Some words are split into two literals because a hex escape swallows every hex digit after it:
// written in one piece, the "b" and "e" of "ber" would be read as part of the escape before them.
// Keep the split where a letter from a to f, or a digit, follows an escape.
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
// Two bytes per letter in UTF-8 and one unit in UTF-16, so byte limits and unit limits cut these
// words at different places.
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
// Three bytes per character in UTF-8. The table also holds lone punctuation marks, picked like
// words, since no separators are added between the words of these messages.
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
// Some names hold quotes, commas, blanks or several scripts, so a sender text cannot be split on
// such characters. The last part of one name is a literal of its own for the same hex escape
// reason as in the Latin words.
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

// The main script of one message. Emoji turn up in all four, and English words also turn up in the
// other three.
enum class Script { English, Latin, Cyrillic, Cjk };

// Number of code points in UTF-8 `text`.
size_t countChars(std::string_view text) {
  size_t count = 0;
  // Counts every byte except the continuation bytes, whose top two bits are 10, so each code point
  // counts once through its lead byte. An emoji followed by a variation selector therefore counts
  // as two.
  for (const char c : text) count += (static_cast<uint8_t>(c) & 0xC0) != 0x80;
  return count;
}

// The longest prefix of UTF-8 `text` that ends on a character boundary and
// fits `limit` (UTF-16 units when `units`, bytes otherwise).
std::string_view fitPrefix(std::string_view text, size_t limit, bool units) {
  // `used` is in the unit of the limit, while `end` is always in bytes, because the cut is made on
  // the UTF-8 text.
  size_t used = 0;
  size_t end = 0;
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<uint8_t>(text[i]);
    // The lead byte alone gives the length, so the text must be valid UTF-8 and start on a
    // character boundary.
    const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    // Four-byte characters need a surrogate pair in UTF-16, the others one unit. With a limit of 3
    // units, two four-byte emoji cost 2 each: the first fits, the second would make 4, so 4 bytes
    // are kept.
    const size_t cost = units ? (length == 4 ? 2 : 1) : length;
    // Stops at the first character that does not fit, even if a shorter one behind it would, so
    // the result is a true prefix.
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
  // `rank` is the upper or lower edge of a span of draws, `length` the record length at that edge.
  struct Point {
    uint32_t rank;
    uint32_t length;
  };
  // Ranks must strictly increase, or the interpolation would divide by zero or wrap. The two
  // points of length 0 make ranks below 3000, 3 % of the draws, empty records.
  static constexpr Point kQuantiles[] = {{0, 0},        {3000, 0},     {10000, 8},   {25000, 25},
                                         {50000, 60},   {75000, 130},  {90000, 250}, {97000, 600},
                                         {99500, 1500}, {100000, 3000}};
  const uint32_t rank = random.below(100000);
  for (size_t i = 1; i < std::size(kQuantiles); ++i) {
    const Point lo = kQuantiles[i - 1];
    const Point hi = kQuantiles[i];
    if (rank < hi.rank) {
      // Multiplies before dividing to keep the fraction; the largest product in this table is far
      // below 32 bits. Rank 60000 lies between 50000 and 75000, so it gives 60 + 70 * 10000 /
      // 25000 = 88.
      return lo.length + (hi.length - lo.length) * (rank - lo.rank) / (hi.rank - lo.rank);
    }
  }
  // Not reached with the table as it stands, since the rank is below 100000, the last point's
  // rank; it gives the function a value on every path.
  return kQuantiles[std::size(kQuantiles) - 1].length;
}

// A message of exactly `chars` characters in one main script, with commas,
// quotes, line breaks (CR LF and lone LF) and emoji mixed in.
std::string makeMessage(Random& random, uint32_t chars) {
  // Half the messages are English, 20 % Latin, 15 % Cyrillic and 15 % CJK. This draw is made even
  // for `chars` of 0, which then returns an empty text.
  const uint32_t roll = random.below(100);
  const Script script = roll < 50   ? Script::English
                        : roll < 70 ? Script::Latin
                        : roll < 85 ? Script::Cyrillic
                                    : Script::Cjk;
  std::string text;
  size_t count = 0;
  while (count < chars) {
    std::string word;
    // The order of these tests fixes the draws: an English message skips the 10 % draw because the
    // left side of the || already decides.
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
      // Of 200 values, one gives CR LF, one a lone LF, ten a comma, six a full stop and 182 a
      // plain blank. CJK messages skip the draw and so hold no line breaks.
      const uint32_t gap = random.below(200);
      text += gap == 0 ? "\r\n" : gap == 1 ? "\n" : gap < 12 ? ", " : gap < 18 ? ". " : " ";
    }
    text += word;
    // Counts the whole text again, since the separator and any quotes add characters beyond the
    // word itself.
    count = countChars(text);
  }
  // Cut to exactly `chars` characters.
  size_t kept = 0;
  size_t end = 0;
  // The last word may overshoot. For 6 characters a first word "tomorrow" gives 8, and the cut
  // leaves "tomorr". Each round takes one lead byte and the continuation bytes behind it, so no
  // character is split, though a closing quote can be lost.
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
  // 60 % names, 25 % phone numbers, 15 % groups. The branches use different numbers of draws, so
  // the kind of sender also shifts everything drawn after it.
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
    // The digit count is drawn once, before the first digit; the loop then draws one digit per
    // round.
    for (uint32_t digits = random.between(7, 11); digits > 0; --digits) {
      number.push_back(static_cast<char>('0' + random.below(10)));
    }
    return number;
  }
  // Two draws in one expression would come in an order each compiler picks.
  const char* const emoji = random.pick(kEmoji);
  const char* const name = random.pick(kNames);
  return std::string(name) + " " + emoji;
}

// The draws both kinds of store make in the same order, so that a varied
// store's texts and times follow the plain store of its seed as far as its
// choices allow.
uint8_t recordFlag(Random& random) {
  // Flag 1 for 60 %, 2 for 30 %, and 0 and 3 for 5 % each.
  const uint32_t roll = random.below(100);
  return roll < 60 ? 1 : roll < 90 ? 2 : roll < 95 ? 0 : 3;
}

// Conversations: mostly seconds apart, sometimes minutes, now and then
// hours. Wraps around past 2106 for very large stores, which is fine.
uint32_t timeGap(Random& random) {
  // 85 % of gaps are up to 90 seconds, 13 % up to half an hour and 2 % up to 12 hours. The
  // smallest is 1, so times increase strictly until they wrap.
  const uint32_t roll = random.below(100);
  return roll < 85   ? random.between(1, 90)
         : roll < 98 ? random.between(90, 1800)
                     : random.between(1800, 43200);
}

// Entry numbers mostly go up by one; one step in a hundred leaves a hole of up to 49 unused
// numbers.
uint32_t numberStep(Random& random) { return random.percent(1) ? random.between(2, 50) : 1; }

// Cuts a sender to the entry's text field: the current layout limits UTF-16 units, two bytes each,
// the legacy layout limits bytes. A sender can fill the field completely, so there may be no room
// left for a closing zero.
std::string senderText(Random& random, bool current) {
  const std::string sender = makeSender(random);
  return std::string(
      fitPrefix(sender, current ? kCurrentEntryTextSize / 2 : kLegacyEntryTextSize, current));
}

// A forwarded or repeated message shares a recent record.
void rememberRecord(std::vector<uint32_t>& recentRecords, uint32_t record, Random& random) {
  // Holds at most 1000 offsets. Once full, a new record replaces a random one, so old records can
  // stay shareable for a long time. Only a full list costs a draw.
  if (recentRecords.size() < 1000) {
    recentRecords.push_back(record);
  } else {
    recentRecords[random.below(1000)] = record;
  }
}

// The file slot of each block, in chain order: the chain visits the blocks
// in the order they were filled, the file holds them shuffled (Fisher-Yates),
// never in chain order when there are two or more.
std::vector<size_t> fileSlots(Random& random, size_t blocks) {
  std::vector<size_t> fileSlot(blocks);
  for (size_t b = 0; b < fileSlot.size(); ++b) fileSlot[b] = b;
  // Each round fixes the last open position with a draw from those up to and including it, so n
  // blocks take n - 1 draws.
  for (size_t b = fileSlot.size(); b > 1; --b) {
    std::swap(fileSlot[b - 1], fileSlot[random.below(static_cast<uint32_t>(b))]);
  }
  bool inFileOrder = true;
  for (size_t b = 0; b < fileSlot.size(); ++b) inFileOrder = inFileOrder && fileSlot[b] == b;
  // An unshuffled result is changed by swapping the first two. With two blocks this means they are
  // always stored in reverse, since the only other outcome is the file order itself.
  if (inFileOrder && fileSlot.size() > 1) std::swap(fileSlot[0], fileSlot[1]);
  return fileSlot;
}

// Record texts and flags by record offset, for generatedEntries.
using RecordTexts = std::map<uint32_t, std::pair<uint8_t, std::string>>;

// Lists entries in chain order, not file order. Each entry's record offset must be a key of
// `records`, as at() throws otherwise; both store loops ensure this by noting each new record when
// a list is wanted.
void listEntries(const std::vector<std::vector<EntrySpec>>& blocks, const RecordTexts& records,
                 std::vector<GeneratedEntry>& written) {
  for (const auto& block : blocks) {
    for (const EntrySpec& entry : block) {
      const auto& [flag, text] = records.at(entry.dataOffset);
      written.push_back({entry, flag, text});
    }
  }
}

// Fills the blocks in memory first and places them only at the end. Whether `written` is null
// decides what is noted, not what is drawn, so the same arguments build the same store either way.
StoreBuilder plainStore(StoreLayout layout, uint64_t entries, uint64_t seed,
                        std::vector<GeneratedEntry>* written) {
  Random random(seed);
  StoreBuilder store(layout);
  const bool current = layout == StoreLayout::Current;

  RecordTexts recordTexts;
  std::vector<std::vector<EntrySpec>> blocks;
  std::vector<uint32_t> recentRecords;
  uint32_t time = 1420070400;  // 2015-01-01 00:00:00 UTC
  uint32_t number = 1;
  // Entries still to go into the current block. Starting at 0 makes the first entry open a block,
  // and no block is opened without an entry to put in it, so only the last one can fall short of
  // its drawn size.
  uint32_t blockLeft = 0;
  for (uint64_t i = 0; i < entries; ++i) {
    if (blockLeft == 0) {
      blocks.emplace_back();
      blockLeft = random.between(200, 400);
    }
    --blockLeft;

    uint32_t record;
    // About 5 % of entries reuse a record. The first entry always makes one, as there is nothing
    // to share yet, and it skips the draw.
    if (!recentRecords.empty() && random.percent(5)) {
      record = recentRecords[random.below(static_cast<uint32_t>(recentRecords.size()))];
    } else {
      const uint8_t flag = recordFlag(random);
      std::string text = makeMessage(random, recordLength(random));
      record = store.addRecord(text, flag);
      rememberRecord(recentRecords, record, random);
      // The text is moved away here, so this has to come after addRecord has used it.
      if (written) recordTexts[record] = {flag, std::move(text)};
    }
    // Time and number advance before use, so the first entry is already later than the start time
    // and its number is at least 2.
    time += timeGap(random);
    number += numberStep(random);
    blocks.back().push_back({record, time, number, senderText(random, current)});
  }
  // Must run before the blocks are moved into their file slots below, which empties `blocks`.
  if (written) listEntries(blocks, recordTexts, *written);

  const std::vector<size_t> fileSlot = fileSlots(random, blocks.size());
  std::vector<std::vector<EntrySpec>> placed(blocks.size());
  std::vector<size_t> chainOrder(blocks.size());
  for (size_t b = 0; b < blocks.size(); ++b) {
    // `placed` is in file order, while chainOrder[b] names the slot of the b-th block of the
    // chain. Slots {2, 0, 1} put the first block last in the file and start the chain there.
    placed[fileSlot[b]] = std::move(blocks[b]);
    chainOrder[b] = fileSlot[b];
  }
  store.chainBlocks(placed, chainOrder);
  return store;
}

// The varied store draws its choices and everything they leave to chance
// from streams of their own, apart from the texts' and times' stream.
constexpr uint64_t kChoiceSalt = 0x63686F6963657321ull;
// XORed with the seed to start the second generator of a varied store. Changing either salt
// changes the varied stores but no plain one.
constexpr uint64_t kOpenByteSalt = 0x6F70656E62797465ull;

char randomByte(Random& random) { return static_cast<char>(random.below(256)); }

// Half the time the feature is off, shown by 0. An active feature costs a second draw, so the
// choices drawn after it depend on the outcome.
uint32_t percentOrOff(Random& random, uint32_t lo, uint32_t hi) {
  return random.percent(50) ? random.between(lo, hi) : 0;
}

// `random` says whether an event of `percent` percent happens; 0 never draws.
bool happens(Random& random, uint32_t percent) { return percent > 0 && random.percent(percent); }

// The store's constant for OpenFill::Constant: `n` bytes, the first non-zero.
std::string constantBytes(Random& random, size_t n) {
  std::string bytes(n, '\0');
  for (char& byte : bytes) byte = randomByte(random);
  // Replaces the first byte with one from 1 to 255, so the constant can be told from zero fill.
  // `n` must be at least 1.
  bytes[0] = static_cast<char>(random.between(1, 255));
  return bytes;
}

// The size of `constant` sets how many bytes are written, whatever the fill, and the bytes must
// already exist in `image`. Only the random fill draws.
void fillOpen(std::string& image, size_t at, OpenFill fill, std::string_view constant,
              Random& random) {
  for (size_t i = 0; i < constant.size(); ++i) {
    image[at + i] = fill == OpenFill::Zero       ? '\0'
                    : fill == OpenFill::Constant ? constant[i]
                                                 : randomByte(random);
  }
}

// Appends a varied store's records: aligned, with its gaps, reserved bytes
// and now and then a record no entry points at before the one asked for.
class RecordWriter {
 public:
  // Draws the reserved bytes first and then the leading bytes, which push the first record away
  // from offset 0. Keeps references, so the store, the choices and the generator must outlive the
  // writer.
  RecordWriter(StoreBuilder& store, const VarietyChoices& choices, Random& random)
      : store_(store),
        choices_(choices),
        random_(random),
        reserved_(constantBytes(random, kRecordLengthOffset)) {
    for (uint32_t i = 0; i < choices.dataLeadingBytes; ++i) {
      store.data().push_back(randomByte(random));
    }
  }

  uint32_t add(std::string_view text, uint8_t flag) {
    // The extra record's offset is dropped, so no entry can point at it. Its text comes from this
    // writer's own generator and leaves the stream of the real texts alone.
    if (happens(random_, choices_.unreachedRecords)) {
      const std::string unreached = makeMessage(random_, recordLength(random_));
      place(unreached, recordFlag(random_));
    }
    return place(text, flag);
  }

 private:
  uint32_t place(std::string_view text, uint8_t flag) {
    std::string& data = store_.data();
    // Pads up to the next multiple of the alignment. With 21 bytes and an alignment of 8, three
    // bytes are added and the record starts at 24; an alignment of 1 never pads.
    while (data.size() % choices_.recordAlignment != 0) {
      data.push_back(choices_.randomGaps ? randomByte(random_) : '\0');
    }
    const auto offset = static_cast<uint32_t>(data.size());
    const std::string bytes = store_.recordTextBytes(text);
    // Legacy lengths count one byte more than the text they announce.
    const auto length =
        static_cast<uint32_t>(bytes.size()) + (store_.layout() == StoreLayout::Legacy ? 1u : 0u);
    data += StoreBuilder::rawRecordImage(length, flag, bytes);
    // Overwrites the bytes in front of the length field, which is why the image has to be appended
    // first.
    fillOpen(data, offset, choices_.recordReserved, reserved_, random_);
    return offset;
  }

  StoreBuilder& store_;
  const VarietyChoices& choices_;
  Random& random_;
  const std::string reserved_;
};

uint32_t blockEntries(BlockSizes sizes, Random& random, Random& open) {
  // Drawn from `random` for every block, even if the size then comes from `open`. In the mixed
  // case 15 % of blocks hold one entry, 35 % hold 2 to 60 and the rest use this plain count.
  const uint32_t plain = random.between(200, 400);
  if (sizes == BlockSizes::Small) return open.between(5, 60);
  if (sizes == BlockSizes::Mixed) {
    const uint32_t roll = open.below(100);
    return roll < 15 ? 1 : roll < 50 ? open.between(2, 60) : plain;
  }
  return plain;
}

// Lays out a varied store's index: the header, then the blocks in file
// order, each with its reserved bytes, its entries' open bytes and its room,
// some after stray bytes.
class IndexWriter {
 public:
  IndexWriter(StoreBuilder& store, const VarietyChoices& choices, Random& random)
      : store_(store),
        choices_(choices),
        random_(random),
        blockReserved_(constantBytes(random, 11)),
        entryReserved_(constantBytes(random, 1)) {}

  // Places `entries` behind the index so far, linked nowhere yet; returns its
  // offset.
  uint32_t place(const std::vector<EntrySpec>& entries) {
    std::string& index = store_.index();
    if (happens(random_, choices_.strayBytes)) {
      for (uint32_t n = random_.between(1, 100); n > 0; --n) index.push_back(randomByte(random_));
    }
    // Taken after the stray bytes, so the returned offset points at the block itself and not at
    // what precedes it.
    const auto block = static_cast<uint32_t>(index.size());
    store_.placeBlock(block, 0, entries);
    // Reserved: 4 bytes behind nextBlock, 7 behind entryCount.
    const std::string_view constant = blockReserved_;
    // The 11 constant bytes are shared out: the first 4 go behind the next-block field, the other
    // 7 behind the two-byte entry count. Both fills must follow placeBlock, which writes the block
    // they change.
    fillOpen(index, block + 4, choices_.blockReserved, constant.substr(0, 4), random_);
    fillOpen(index, block + kEntryCountOffset + 2, choices_.blockReserved, constant.substr(4),
             random_);
    for (size_t i = 0; i < entries.size(); ++i) {
      fillEntry(store_.entryOffset(block, i), entries[i].text);
    }
    addRoom(block, entries.size());
    return block;
  }

 private:
  void fillEntry(uint32_t at, const std::string& text) {
    std::string& index = store_.index();
    const bool current = store_.layout() == StoreLayout::Current;
    fillOpen(index, at, choices_.entryReserved, entryReserved_, random_);
    const size_t field = at + size_t{kEntryFixedSize};
    // The bytes that hold whole units (current) or bytes (legacy) of text,
    // and where the zero that ends this text ends.
    const size_t width = current ? kCurrentEntryTextSize - 1 : kLegacyEntryTextSize;
    const size_t end = store_.recordTextBytes(text).size() + (current ? 2 : 1);
    // Padding is changed only behind the closing zero, so the text still reads the same. A text
    // that leaves no spare bytes is skipped without a draw.
    if (choices_.stalePadding && end < width && random_.percent(50)) {
      // An older text that was longer leaves its tail; else any bytes.
      const std::string older = senderText(random_, current);
      // Only an older text that reaches past this one's closing zero leaves something visible. In
      // the legacy layout, "Bob" ends at 4 with its zero, so an older "Kowalski" leaves "lski" at
      // bytes 4 to 7.
      const bool longer = store_.recordTextBytes(older).size() > end;
      const std::string olderField = store_.entryTextField(older);
      for (size_t k = end; k < width; ++k) {
        index[field + k] = longer ? olderField[k] : randomByte(random_);
      }
    }
    // The last byte of the field is left over once the whole two-byte units are counted, so a
    // random value there is not part of the text.
    if (current && choices_.randomOddByte) index[field + width] = randomByte(random_);
  }

  // Adds bytes behind the entries without touching the block's entry count, so they are room and
  // not entries. Half the blocks get none even when the choice allows it.
  void addRoom(uint32_t block, size_t entries) {
    std::string& index = store_.index();
    const uint32_t entrySize = store_.entrySize();
    if (choices_.blockRoom == BlockRoom::None || !random_.percent(50)) return;
    if (choices_.blockRoom == BlockRoom::Zero) {
      // A quarter of these rooms get 1 to 7 extra bytes on top of whole entries.
      const uint32_t odd = random_.percent(25) ? random_.between(1, 7) : 0;
      index.append(random_.between(1, 8) * entrySize + odd, '\0');
      return;
    }
    // Without entries the draw below would be between(1, 0), which takes a remainder by zero.
    if (entries == 0) return;
    const uint32_t copies = random_.between(1, static_cast<uint32_t>(std::min<size_t>(entries, 8)));
    // Copies the last 1 to 8 entries in their order, never more than the block has. substr makes a
    // separate string, so growing the index does not disturb the source.
    for (size_t i = entries - copies; i < entries; ++i) {
      index.append(index.substr(store_.entryOffset(block, i), entrySize));
    }
    if (random_.percent(50)) index.append(random_.between(1, 7), '\0');
  }

  StoreBuilder& store_;
  const VarietyChoices& choices_;
  Random& random_;
  const std::string blockReserved_;
  const std::string entryReserved_;
};

StoreBuilder variedStore(StoreLayout layout, uint64_t entries, uint64_t seed,
                         std::vector<GeneratedEntry>* written) {
  const VarietyChoices choices = varietyChoices(seed);
  // The texts', times' and numbers' stream, seeded as in a plain store. Draws that belong to a
  // choice go to `open` instead.
  Random random(seed);
  Random open(seed ^ kOpenByteSalt);
  StoreBuilder store(layout);
  const bool current = layout == StoreLayout::Current;
  // Has to be created before the first record, as its constructor writes the leading bytes of the
  // data and takes the first draws from `open`.
  RecordWriter records(store, choices, open);

  RecordTexts recordTexts;
  std::vector<std::vector<EntrySpec>> blocks;
  std::vector<uint32_t> recentRecords;
  uint32_t time = 1420070400;  // 2015-01-01 00:00:00 UTC
  // The timestamp to write, kept apart from `time` so that random stamps do not disturb the
  // running clock.
  uint32_t stamp = time;
  uint32_t number = 1;
  uint32_t blockLeft = 0;
  bool oneRecord = false;  // every entry of this block shares its first one's record
  uint32_t lastRecord = 0;
  for (uint64_t i = 0; i < entries; ++i) {
    if (blockLeft == 0) {
      blocks.emplace_back();
      blockLeft = blockEntries(choices.blockSizes, random, open);
      oneRecord = happens(open, choices.blocksOnOneRecord);
    }
    --blockLeft;

    uint32_t record;
    // The first entry of a one-record block passes both sharing tests and makes a new record; the
    // others in the block then take it through lastRecord.
    if (oneRecord && !blocks.back().empty()) {
      record = lastRecord;
    } else if (!oneRecord && !recentRecords.empty() && happens(open, choices.sharedRecords)) {
      // Half repeat the entry before: runs of entries on one record.
      record = open.percent(50)
                   ? lastRecord
                   : recentRecords[open.below(static_cast<uint32_t>(recentRecords.size()))];
    } else {
      const uint8_t flag = recordFlag(random);
      const uint32_t chars = recordLength(random);
      // A length of 0 from the quantiles is raised to 1, so texts are empty only where the choice
      // asks for it.
      std::string text = makeMessage(
          random, happens(open, choices.emptyRecordTexts) ? 0 : std::max<uint32_t>(chars, 1));
      record = records.add(text, flag);
      rememberRecord(recentRecords, record, random);
      if (written) recordTexts[record] = {flag, std::move(text)};
    }
    lastRecord = record;

    const uint32_t gap = timeGap(random);
    // The gap is drawn before this test, so a repeated timestamp costs the text stream the same as
    // a new one. A repeat keeps both the clock and the stamp.
    if (!happens(open, choices.repeatedTimestamps)) {
      time += gap;
      stamp = choices.timeOrder == TimeOrder::Random ? static_cast<uint32_t>(open.next()) : time;
    }
    const uint32_t step = numberStep(random);
    if (!happens(open, choices.repeatedEntryNumbers)) number += step;
    std::string text = senderText(random, current);
    if (happens(open, choices.emptyEntryTexts)) text.clear();
    // Zeros replace only the written values; `stamp` and `number` go on unchanged. The braces
    // matter too: they evaluate the two draws from left to right, which function arguments would
    // not guarantee.
    blocks.back().push_back({record, happens(open, choices.zeroTimestamps) ? 0 : stamp,
                             happens(open, choices.zeroEntryNumbers) ? 0 : number,
                             std::move(text)});
  }
  // Swaps timestamps alone, so records, numbers and senders stay put. This comes before the
  // listing, so the reported entries carry the final times.
  if (choices.timeOrder == TimeOrder::ShuffledInBlock) {
    for (auto& block : blocks) {
      for (size_t e = block.size(); e > 1; --e) {
        std::swap(block[e - 1].timestamp, block[open.below(static_cast<uint32_t>(e))].timestamp);
      }
    }
  }
  if (written) listEntries(blocks, recordTexts, *written);

  const std::vector<size_t> fileSlot = fileSlots(random, blocks.size());
  std::vector<size_t> inFile(blocks.size());
  // Turns the slots around, from block to slot into slot to block. Slots {2, 0, 1} give {1, 2, 0}:
  // block 1 is written first, then 2, then 0.
  for (size_t b = 0; b < blocks.size(); ++b) inFile[fileSlot[b]] = b;
  IndexWriter writer(store, choices, open);
  std::vector<uint32_t> offsets(blocks.size());
  for (const size_t b : inFile) offsets[b] = writer.place(blocks[b]);
  // Links are set in a second pass because a block's successor may lie later in the file, where
  // its offset is not known until every block is placed. The last block gets 0.
  for (size_t b = 0; b < blocks.size(); ++b) {
    store.setNextBlock(offsets[b], b + 1 < blocks.size() ? offsets[b + 1] : 0);
  }
  store.setFirstBlock(blocks.empty() ? 0 : offsets.front());
  // Touches only the bytes in front of the first-block field, so the link just set survives.
  if (choices.randomIndexHeader) {
    for (uint32_t i = 0; i < kFirstBlockOffset; ++i) store.index()[i] = randomByte(open);
  }
  return store;
}

StoreBuilder anyStore(StoreLayout layout, uint64_t entries, uint64_t seed, StoreVariety variety,
                      std::vector<GeneratedEntry>* written) {
  return variety == StoreVariety::Plain ? plainStore(layout, entries, seed, written)
                                        : variedStore(layout, entries, seed, written);
}

const char* fillName(OpenFill fill) {
  return fill == OpenFill::Zero ? "zero" : fill == OpenFill::Constant ? "constant" : "random";
}

std::string percentName(uint32_t percent) {
  return percent == 0 ? "none" : std::to_string(percent) + " %";
}

}  // namespace

// Passes no list, so record texts are not kept in memory beyond their use.
StoreBuilder generatedStore(StoreLayout layout, uint64_t entries, uint64_t seed,
                            StoreVariety variety) {
  return anyStore(layout, entries, seed, variety, nullptr);
}

// Builds the complete store again and throws it away, keeping the list. It matches generatedStore
// for the same four arguments, because listing makes no draws.
std::vector<GeneratedEntry> generatedEntries(StoreLayout layout, uint64_t entries, uint64_t seed,
                                             StoreVariety variety) {
  std::vector<GeneratedEntry> written;
  anyStore(layout, entries, seed, variety, &written);
  return written;
}

// Depends on the seed alone, not on layout or entry count, so a caller can describe a store
// without building it. The order of the assignments is part of the result: a new choice put in the
// middle changes all those after it.
VarietyChoices varietyChoices(uint64_t seed) {
  Random random(seed ^ kChoiceSalt);
  VarietyChoices c;
  c.randomIndexHeader = random.percent(50);
  // The enums filled from below(3) need exactly the values 0 to 2; a further enumerator would
  // never be chosen until the bound grows.
  c.entryReserved = static_cast<OpenFill>(random.below(3));
  c.blockReserved = static_cast<OpenFill>(random.below(3));
  c.recordReserved = static_cast<OpenFill>(random.below(3));
  c.stalePadding = random.percent(50);
  c.randomOddByte = random.percent(50);
  c.emptyEntryTexts = percentOrOff(random, 1, 40);
  c.emptyRecordTexts = percentOrOff(random, 1, 40);
  c.zeroTimestamps = percentOrOff(random, 1, 30);
  c.repeatedTimestamps = percentOrOff(random, 10, 90);
  c.timeOrder = static_cast<TimeOrder>(random.below(3));
  c.zeroEntryNumbers = percentOrOff(random, 1, 30);
  c.repeatedEntryNumbers = percentOrOff(random, 10, 90);
  c.sharedRecords = percentOrOff(random, 1, 60);
  c.blocksOnOneRecord = percentOrOff(random, 5, 50);
  c.unreachedRecords = percentOrOff(random, 1, 20);
  // Shifts 1 by 0 to 4, giving 1, 2, 4, 8 or 16, so the alignment is never 0 and the padding loop
  // can divide by it.
  c.recordAlignment = 1u << random.below(5);
  c.randomGaps = random.percent(50);
  c.dataLeadingBytes = random.percent(50) ? random.between(1, 16) : 0;
  c.blockSizes = static_cast<BlockSizes>(random.below(3));
  c.blockRoom = static_cast<BlockRoom>(random.below(3));
  c.strayBytes = percentOrOff(random, 5, 50);
  return c;
}

std::string describeVariety(const VarietyChoices& c) {
  // These three arrays are indexed by the enum values, so their order must follow the enumerators,
  // and a new enumerator needs a new string here.
  const char* const timeOrders[] = {"increasing", "shuffled in each block", "random"};
  const char* const blockSizes[] = {"200-400 entries", "5-60 entries", "1-400 entries, some of 1"};
  const char* const rooms[] = {"none", "zero bytes", "stale copies of entries"};
  std::string out;
  // Appends to `out` by reference, one "name: value" line per call, so the calls below set the
  // order of the report.
  auto line = [&out](const char* name, const std::string& value) {
    out += std::string(name) + ": " + value + "\n";
  };
  line("index header reserved bytes", c.randomIndexHeader ? "random" : "zero");
  line("entry reserved byte", fillName(c.entryReserved));
  line("block header reserved bytes", fillName(c.blockReserved));
  line("record reserved bytes", fillName(c.recordReserved));
  line("entry text padding", c.stalePadding ? "stale bytes" : "zero");
  line("entry text odd byte (current)", c.randomOddByte ? "random" : "zero");
  line("empty entry texts", percentName(c.emptyEntryTexts));
  line("empty record texts", percentName(c.emptyRecordTexts));
  line("zero timestamps", percentName(c.zeroTimestamps));
  line("repeated timestamps", percentName(c.repeatedTimestamps));
  line("timestamp order", timeOrders[static_cast<size_t>(c.timeOrder)]);
  line("zero entry numbers", percentName(c.zeroEntryNumbers));
  line("repeated entry numbers", percentName(c.repeatedEntryNumbers));
  line("shared records", percentName(c.sharedRecords));
  line("blocks on one record", percentName(c.blocksOnOneRecord));
  line("unreached records", percentName(c.unreachedRecords));
  line("record alignment", std::to_string(c.recordAlignment) + " B");
  line("alignment gaps", c.randomGaps ? "random" : "zero");
  line("bytes before the first record", std::to_string(c.dataLeadingBytes));
  line("block sizes", blockSizes[static_cast<size_t>(c.blockSizes)]);
  line("room after a block's entries", rooms[static_cast<size_t>(c.blockRoom)]);
  line("stray bytes before blocks", percentName(c.strayBytes));
  return out;
}
