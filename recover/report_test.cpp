#include "recover/report.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "recover/scan_test_support.h"
#include "support/generated_store.h"
#include "support/store_builder.h"

namespace {

// The file name given here shows up in the expected texts that have finds, as "written to
// found.csv". No file of that name is opened: the report just quotes it.
std::string printed(const ScanReport& report) {
  std::ostringstream out;
  printReport(report, "found.csv", out);
  return out.str();
}

// A chain of two blocks and three entries, ended cleanly.
ScanReport cleanChain() {
  // chainEnd keeps its default, Clean, which is why texts built on this report say that the chain
  // ends at a block that links to no other.
  ScanReport report;
  report.chainBlocks = 2;
  report.chainEntries = 3;
  return report;
}

// Adds a found place as the scan does.
void addPlace(ScanReport& report, const FoundPlace& place) {
  // The per-kind tally, the two totals and the list of places must move together, since the report
  // draws on all of them. The list stops at kMaxPlaces while the counters go on, and that
  // difference is what "and 2 more places" is told from.
  ScanReport::LinkTally& tally = report.byLink[static_cast<size_t>(place.link)];
  ++tally.places;
  tally.entries += place.entries;
  ++report.foundPlaceCount;
  report.foundEntries += place.entries;
  if (report.places.size() < ScanReport::kMaxPlaces) report.places.push_back(place);
}

// Kept as one constant because it is used two ways: joined into a whole expected text, and
// searched for to prove that the passage is missing.
constexpr const char* kUnlinkedOnPurpose =
    "A block outside the chain may have been unlinked on purpose, or lost to damage:\n"
    "the store cannot tell which. Its entries are written all the same.\n";

TEST(PrintReport, NoFindsNoDamage) {
  EXPECT_EQ(
      "The chain holds 2 blocks and 3 entries: what zandrel-export writes.\n"
      "It ends at a block that links to no other.\n"
      "Found outside the chain: no entries.\n"
      "No signs of damage.\n",
      printed(cleanChain()));
  // Counts of one need the singular. Finding the text at position 0, rather than just somewhere,
  // also proves that the report opens with this sentence.
  ScanReport one;
  one.chainBlocks = 1;
  one.chainEntries = 1;
  EXPECT_EQ(0u, printed(one).find("The chain holds 1 block and 1 entry: "));
}

// Each kind of place found outside the chain: its line in the tally, its
// line among the places, whether it may have been unlinked on purpose, which
// only a header that links can suggest, and whether it shows damage, which
// only a lost header does.
TEST(PrintReport, TellsEachKindOfPlace) {
  // The initializer of signs serves the four kinds that are no damage, so just the NoHeader row
  // spells out its own. In the other rows the text after the place line must end with "No signs of
  // damage."
  const struct {
    FoundLink link;
    const char* tally;
    const char* place;
    bool unlinkedOnPurpose;
    const char* signs = "No signs of damage.\n";
  } cases[] = {
      {FoundLink::IntoChain,
       "  1 block links into the chain, as an unlinked block would (2 entries)\n",
       "  at byte 500 of the index: 2 entries of a block that links into the chain, as an unlinked "
       "block would\n",
       true},
      {FoundLink::OutsideChain, "  1 block links outside the chain (2 entries)\n",
       "  at byte 500 of the index: 2 entries of a block that links outside the chain\n", true},
      {FoundLink::None, "  1 block links to no other (2 entries)\n",
       "  at byte 500 of the index: 2 entries of a block that links to no other\n", false},
      {FoundLink::BehindBlock,
       "  1 place in the room behind a block's counted entries (2 entries)\n",
       "  at byte 500 of the index: 2 entries in the room behind the entries of the block at byte "
       "300\n",
       false},
      {FoundLink::NoHeader, "  1 place without a block header: its header was lost (2 entries)\n",
       "  at byte 500 of the index: 2 entries without a block header: its header was lost\n", false,
       "Signs of damage:\n"
       "  1 place found outside the chain has lost its block header\n"},
  };
  for (const auto& c : cases) {
    // The enum is traced as its number, so a failure under 4, for example, belongs to BehindBlock,
    // the last enumerator.
    SCOPED_TRACE(static_cast<int>(c.link));
    ScanReport report = cleanChain();
    // A place at byte 500, 125 bytes long, with 2 entries. The length appears in none of the
    // expected lines. The last field names the block whose room the place lies in, so it is 300
    // for BehindBlock and 0 for the kinds that have no such block.
    addPlace(report, {500, 125, 2, c.link, c.link == FoundLink::BehindBlock ? 300u : 0u});
    // Comparing the whole text fixes the order too: tally, places, the note on unlinking, then the
    // signs.
    EXPECT_EQ(
        std::string("The chain holds 2 blocks and 3 entries: what zandrel-export writes.\n"
                    "It ends at a block that links to no other.\n"
                    "Found outside the chain: 2 entries in 1 place, written to found.csv.\n") +
            c.tally + "The places:\n" + c.place + (c.unlinkedOnPurpose ? kUnlinkedOnPurpose : "") +
            c.signs,
        printed(report));
  }
}

// Places of several kinds: the tally in a fixed order, the first places in
// index order and how many more there are.
TEST(PrintReport, TellsTheFirstPlacesOfMany) {
  ScanReport report = cleanChain();
  // Ten places, two more than the report keeps. Even i gives None and odd i gives NoHeader, five
  // of each, at bytes 1000, 1100 and so on up to 1900.
  for (uint32_t i = 0; i < ScanReport::kMaxPlaces + 2; ++i) {
    addPlace(report, {1000 + 100 * i, 71, 1, i % 2 ? FoundLink::NoHeader : FoundLink::None, 0});
  }
  const std::string text = printed(report);
  // The tally covers all ten places, and None comes before NoHeader in it although NoHeader has
  // the lower enum value. The heading changes from "The places:" to "The first places:" because
  // the list is cut.
  EXPECT_NE(std::string::npos,
            text.find("Found outside the chain: 10 entries in 10 places, written to found.csv.\n"
                      "  5 blocks link to no other (5 entries)\n"
                      "  5 places without a block header: its header was lost (5 entries)\n"
                      "The first places:\n"
                      "  at byte 1000 of the index: 1 entry of a block that links to no other\n"
                      "  at byte 1100 of the index: 1 entry without a block header: its header "
                      "was lost\n"));
  // The eighth and last place kept is i = 7, at byte 1000 + 700 = 1700. The rest is 10 - 8 = 2,
  // while the sign of damage still counts all 5 lost headers, not just the 4 among the places
  // listed.
  EXPECT_NE(std::string::npos, text.find("  at byte 1700 of the index: 1 entry without a block "
                                         "header: its header was lost\n"
                                         "  and 2 more places\n"
                                         "Signs of damage:\n"
                                         "  5 places found outside the chain have lost their "
                                         "block headers\n"));
  // Neither kind here has a header that links anywhere, so the note on unlinking must stay out,
  // however many places there are.
  EXPECT_EQ(std::string::npos, text.find("unlinked on purpose"));
}

TEST(PrintReport, CountsCopiesApart) {
  // One and three, because both noun and verb change: "entry ... is a copy" against "entries ...
  // are copies".
  const struct {
    uint64_t copies;
    const char* sentence;
  } cases[] = {
      {1,
       "1 entry outside the chain is a copy of entries the chain or a found block holds, as "
       "moving entries leaves them: not written.\n"},
      {3,
       "3 entries outside the chain are copies of entries the chain or a found block holds, as "
       "moving entries leaves them: not written.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.copies);
    ScanReport report = cleanChain();
    // Copies are not finds: foundEntries stays 0, so the text still says "no entries" outside the
    // chain, and copies alone are no sign of damage.
    report.copies = c.copies;
    EXPECT_EQ(std::string("The chain holds 2 blocks and 3 entries: what zandrel-export writes.\n"
                          "It ends at a block that links to no other.\n"
                          "Found outside the chain: no entries.\n") +
                  c.sentence + "No signs of damage.\n",
              printed(report));
  }
}

TEST(PrintReport, ListsTheSignsOfDamage) {
  // All the chain's counters are set at once, to show the order of the lines and that none hides
  // another. The loop is told twice, as the chain's end and again among the signs. The stray bytes
  // get a sentence above the signs and no line among them.
  ScanReport report = cleanChain();
  report.chainEnd = ChainEnd::Loop;
  report.chainBlocksOutOfStep = 1;
  report.entriesPastIndex = 2;
  report.entriesZeroed = 2;
  report.recordsPastData = 3;
  report.recordsCutShort = 2;
  report.textsReplaced = 4;
  report.strayBytes = 100;
  report.strayStretches = 2;
  EXPECT_EQ(
      "The chain holds 2 blocks and 3 entries: what zandrel-export writes.\n"
      "It ends at a link back to a block already visited: the chain loops.\n"
      "Found outside the chain: no entries.\n"
      "100 bytes of the index, in 2 stretches, hold neither a block nor an entry: free space, or "
      "damage.\n"
      "Signs of damage:\n"
      "  the chain loops\n"
      "  1 chain block out of step with the store's entries: a damaged link led the chain\n"
      "  into other bytes, and zandrel-export writes what it reads there\n"
      "  2 entries of the chain lie past the end of the index\n"
      "  2 entries of the chain are zero bytes only\n"
      "  3 entries of the chain point past the end of the data file\n"
      "  2 entries of the chain have a record cut short\n"
      "  4 entries of the chain have texts with replaced characters\n",
      printed(report));

  // Each sign alone is damage; bytes that hold neither a block nor an entry
  // are not: they may be free space.
  const struct {
    const char* name;
    // A plain function pointer is enough, since the lambdas below capture nothing.
    void (*set)(ScanReport&);
    const char* line;  // nullptr: no sign
  } signs[] = {
      {"out of step", [](ScanReport& r) { r.chainBlocksOutOfStep = 2; },
       "  2 chain blocks out of step with the store's entries"},
      {"zeroed", [](ScanReport& r) { r.entriesZeroed = 2; },
       "  2 entries of the chain are zero bytes only\n"},
      {"a lost header",
       [](ScanReport& r) {
         // Goes through addPlace because the sign is counted from the tally by kind; pushing onto
         // places alone would leave that tally at 0.
         addPlace(r, {500, 125, 2, FoundLink::NoHeader, 0});
       },
       "  1 place found outside the chain has lost its block header\n"},
      {"stray bytes",
       [](ScanReport& r) {
         // 17 bytes in one stretch: the report mentions them, yet must still end without a sign of
         // damage.
         r.strayBytes = 17;
         r.strayStretches = 1;
       },
       nullptr},
  };
  for (const auto& sign : signs) {
    SCOPED_TRACE(sign.name);
    ScanReport alone = cleanChain();
    sign.set(alone);
    const std::string text = printed(alone);
    if (sign.line == nullptr) {
      // The leading newline makes the match start at the beginning of a line.
      EXPECT_NE(std::string::npos, text.find("\nNo signs of damage.\n")) << text;
    } else {
      // The heading and the line are searched for as one string, so the sign must come directly
      // below the heading, with no other sign before it.
      EXPECT_NE(std::string::npos, text.find("Signs of damage:\n" + std::string(sign.line)))
          << text;
      EXPECT_EQ(std::string::npos, text.find("No signs of damage.")) << text;
    }
  }
}

// How the chain ends, or why there is none, and whether that is damage: a
// zero header may be an empty block, and a store may hold no block at all.
TEST(PrintReport, TellsHowTheChainEnds) {
  // The three ends with 0 blocks are those where the chain never starts. NoBlock is no damage, as
  // a store may be empty; the other two mean that the index is too short. ZeroHeader, too, carries
  // no sign, since an empty block looks the same.
  const struct {
    ChainEnd end;
    uint64_t blocks;
    const char* line;
    const char* sign;  // nullptr: none
  } cases[] = {
      {ChainEnd::Clean, 2, "It ends at a block that links to no other.\n", nullptr},
      {ChainEnd::ZeroHeader, 2,
       "It ends at a block header of zero bytes only: an empty block, or zeroed damage.\n",
       nullptr},
      {ChainEnd::PastIndex, 2,
       "It ends at a link past the end of the index: the chain is damaged.\n",
       "the chain ends at a link past the index"},
      {ChainEnd::Loop, 2, "It ends at a link back to a block already visited: the chain loops.\n",
       "the chain loops"},
      {ChainEnd::HeaderCut, 2, "It ends at a block header cut short by the end of the index.\n",
       "the index ends inside a block header of the chain"},
      {ChainEnd::NoBlock, 0, "The index header links to no block.\n", nullptr},
      {ChainEnd::InIndexHeader, 0,
       "The index ends inside its own header, before its first block.\n",
       "the index ends inside its own header"},
      {ChainEnd::BeforeFirstBlock, 0,
       "The index ends before its first block, where its header links.\n",
       "the index ends before its first block"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // Starts from an empty report rather than cleanChain(), so the entry count is 0 in each case
    // and the block count is the one the case gives.
    ScanReport report;
    report.chainBlocks = c.blocks;
    report.chainEnd = c.end;
    // Every case has 0 or 2 blocks, so the plural can be written into the expected text. The end
    // of the chain and its sign are worded separately, hence the two strings for each case.
    EXPECT_EQ("The chain holds " + std::to_string(c.blocks) +
                  " blocks and 0 entries: what zandrel-export writes.\n" + c.line +
                  "Found outside the chain: no entries.\n" +
                  (c.sign ? "Signs of damage:\n  " + std::string(c.sign) + "\n"
                          : std::string("No signs of damage.\n")),
              printed(report));
  }
}

// Stores built by hand, scanned and reported.

// An undamaged store of three blocks of 200 entries in file order, chained
// in that order; `behind` adds what follows the block of each index (room,
// free bytes), and `fill` fills the bytes the format leaves open in each.
StoreBuilder threeBlockStore(
    StoreLayout layout, const std::function<void(StoreBuilder&, size_t)>& behind,
    const std::function<void(StoreBuilder&, uint32_t block, size_t index)>& fill) {
  StoreBuilder store(layout);
  store.addRecord("first");
  std::vector<uint32_t> blocks;
  for (uint32_t b = 0; b < 3; ++b) {
    // Blocks are appended with a link of 0 and linked later, once their offsets are known. The
    // second argument of entriesFor runs on from block to block: 1, 201, 401.
    blocks.push_back(store.appendBlock(0, entriesFor(addRecords(store, 200), 200 * b + 1)));
    // Has to run inside the loop: what it appends must lie behind this block and before the next
    // one. The test matters because cases pass nullptr, and calling an empty std::function throws.
    if (behind) behind(store, b);
  }
  store.linkBlocks(blocks);
  if (fill) {
    // Runs after linking, on finished blocks. The callback gets both the block's offset, to
    // address its bytes, and its position 0 to 2, to choose among the blocks.
    for (size_t b = 0; b < blocks.size(); ++b) fill(store, blocks[b], b);
  }
  return store;
}

// A store may fill the bytes the format leaves open in any way, and one
// block may keep other habits than the rest: none of it is a sign of damage.
// Bytes that hold neither a block nor an entry are told apart, as free space
// or damage.
TEST(ReportOfAStore, UndamagedStoresShowNoSignOfDamage) {
  // Every entry of the middle block.
  const auto middleBlock = [](void (*set)(StoreBuilder&, uint32_t, size_t)) {
    // Position 1 is the middle one of the three blocks. The bound of 200 must match the number of
    // entries threeBlockStore puts into a block.
    return [set](StoreBuilder& store, uint32_t block, size_t index) {
      if (index != 1) return;
      for (size_t entry = 0; entry < 200; ++entry) set(store, block, entry);
    };
  };
  const auto reservedSet = [](StoreBuilder& store, uint32_t block, size_t entry) {
    store.setEntryReserved(block, entry, 0x5A);
  };
  const auto textEmpty = [](StoreBuilder& store, uint32_t block, size_t entry) {
    // The length of the texts depends on the layout, so it is asked of the store rather than fixed
    // here; the same case runs for both layouts.
    store.zeroEntryFrom(block, entry, kEntryFixedSize, entryTextSize(store.layout()));
  };
  const auto timeZero = [](StoreBuilder& store, uint32_t block, size_t entry) {
    store.zeroEntryFrom(block, entry, kTimestampOffset, 4);
  };
  const struct {
    const char* name;
    std::function<void(StoreBuilder&, size_t)> behind;
    std::function<void(StoreBuilder&, uint32_t, size_t)> fill;
    // The count the chain should still hold: 3 * 200 = 600, or 597 where each block loses one
    // entry.
    uint64_t entries;
    // The lines between "Found outside the chain" and "No signs of damage".
    std::function<std::string(uint32_t entrySize)> lines;
  } cases[] = {
      {"one block's entries with their reserved byte set", nullptr, middleBlock(reservedSet), 600,
       nullptr},
      {"one block's entries with empty texts", nullptr, middleBlock(textEmpty), 600, nullptr},
      {"one block's entries at timestamp 0", nullptr, middleBlock(timeZero), 600, nullptr},
      {"one block's entries all three", nullptr,
       middleBlock([](StoreBuilder& store, uint32_t block, size_t entry) {
         store.setEntryReserved(block, entry, 0xFF);
         store.zeroEntryFrom(block, entry, kEntryFixedSize, entryTextSize(store.layout()));
         store.zeroEntryFrom(block, entry, kTimestampOffset, 4);
       }),
       600, nullptr},
      {"room for ten entries behind each block",
       [](StoreBuilder& store, size_t) { appendRoom(store, 10); }, nullptr, 600,
       [](uint32_t size) {
         // Room for 10 entries behind each of 3 blocks makes 30 entry sizes. The size differs with
         // the store, so the line is computed for each. The blocks in between keep the room in 3
         // separate stretches.
         return std::to_string(30 * size) +
                " bytes of the index, in 3 stretches, hold neither a block nor an entry: free "
                "space, or damage.\n";
       }},
      {"room behind each block holding a copy of its last entry", nullptr,
       [](StoreBuilder& store, uint32_t block, size_t) { store.deleteEntry(block, 0); }, 597,
       [](uint32_t) {
         // Deleting entry 0 moves the other 199 up and leaves the old last one in the room behind
         // them: 3 * 199 = 597 in the chain and 3 copies. No sentence on stray bytes is expected,
         // as bytes that hold a copy are not counted as such.
         return "3 entries outside the chain are copies of entries the chain or a found block "
                "holds, as moving entries leaves them: not written.\n";
       }},
      {"bytes between blocks, zeros at the end",
       [](StoreBuilder& store, size_t index) {
         // 23 bytes behind each of the first two blocks and a run of zeros behind the last. The
         // expected 246 bytes are 2 * 23 + 200, so the run is 200 bytes long, and the three pieces
         // are three stretches.
         if (index < 2) appendStrayBytes(store, 23);
         if (index == 2) appendZeros(store);
       },
       nullptr, 600,
       [](uint32_t) {
         return "246 bytes of the index, in 3 stretches, hold neither a block nor an entry: free "
                "space, or damage.\n";
       }},
      {"one byte behind the last block",
       [](StoreBuilder& store, size_t index) {
         // The smallest stretch there can be, which also checks the singular: "1 byte ... holds".
         if (index == 2) appendStrayBytes(store, 1);
       },
       nullptr, 600,
       [](uint32_t) {
         return "1 byte of the index, in 1 stretch, holds neither a block nor an entry: free "
                "space, or damage.\n";
       }},
  };
  for (const StoreLayout layout : {StoreLayout::Current, StoreLayout::Legacy}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      SCOPED_TRACE(layout == StoreLayout::Current ? "current" : "legacy");
      const StoreBuilder store = threeBlockStore(layout, c.behind, c.fill);
      // The whole text is compared, so an entry wrongly found outside the chain would fail the
      // case just as a false sign of damage would.
      EXPECT_EQ("The chain holds 3 blocks and " + std::to_string(c.entries) +
                    " entries: what zandrel-export writes.\n"
                    "It ends at a block that links to no other.\n"
                    "Found outside the chain: no entries.\n" +
                    (c.lines ? c.lines(store.entrySize()) : "") + "No signs of damage.\n",
                printed(scan(store).report));
    }
  }
}

// Generated stores that vary every byte the format leaves open, each in its
// own way (reserved bytes, room behind blocks, bytes between them, empty
// texts, zero numbers, shared records): undamaged, they show no sign.
TEST(ReportOfAStore, VariedUndamagedStoresShowNoSignOfDamage) {
  for (const StoreLayout layout : {StoreLayout::Current, StoreLayout::Legacy}) {
    // The seed alone decides what varies, so a failure can be repeated from it; the trace puts the
    // choices it stands for into words.
    for (uint64_t seed = 1; seed <= 12; ++seed) {
      SCOPED_TRACE(describeVariety(varietyChoices(seed)));
      const std::string text =
          printed(scan(generatedStore(layout, 2000, seed, StoreVariety::Varied)).report);
      // The varied stores may hold stray bytes or copies, whose sentences differ from seed to
      // seed. So the test checks the sentence on finds and the last line instead of the whole
      // text.
      EXPECT_NE(std::string::npos, text.find("Found outside the chain: no entries.\n")) << text;
      EXPECT_TRUE(text.ends_with("\nNo signs of damage.\n")) << text;
    }
  }
}

// An index that ends inside its own header or before its first block holds
// no chain: the report says where it ends, and that is damage.
TEST(ReportOfAStore, TellsAnIndexThatEndsBeforeItsFirstBlock) {
  StoreBuilder whole(StoreLayout::Current);
  // Chains one block of three entries and keeps its offset, which the last case uses as the size
  // to cut to.
  const std::vector<uint32_t> at = whole.chainBlocks({entriesFor(addRecords(whole, 3))}, {0});
  const struct {
    const char* name;
    // The sizes sit on the edges: kIndexHeaderSize - 1 is the largest index that still lacks part
    // of its header, and at[0] keeps all bytes before the first block but none of it. A link to
    // the very end counts as past the index, so that block is not counted.
    uint32_t size;
    const char* lines;
  } cases[] = {
      {"one byte", 1,
       "The index ends inside its own header, before its first block.\n"
       "Found outside the chain: no entries.\n"
       "Signs of damage:\n"
       "  the index ends inside its own header\n"},
      {"one byte short of its header", kIndexHeaderSize - 1,
       "The index ends inside its own header, before its first block.\n"
       "Found outside the chain: no entries.\n"
       "Signs of damage:\n"
       "  the index ends inside its own header\n"},
      {"where its first block starts", at[0],
       "The index ends before its first block, where its header links.\n"
       "Found outside the chain: no entries.\n"
       "Signs of damage:\n"
       "  the index ends before its first block\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy for each case: cutting is not undone, and the sizes grow from case to case, so
    // a shared store would already be too short for the second.
    StoreBuilder store = whole;
    store.truncateIndex(c.size);
    EXPECT_EQ(std::string("The chain holds 0 blocks and 0 entries: what zandrel-export writes.\n") +
                  c.lines,
              printed(scan(store).report));
  }

  // A store without entries ends nowhere: its header links to no block.
  EXPECT_EQ(
      "The chain holds 0 blocks and 0 entries: what zandrel-export writes.\n"
      "The index header links to no block.\n"
      "Found outside the chain: no entries.\n"
      "No signs of damage.\n",
      printed(scan(StoreBuilder(StoreLayout::Legacy)).report));
}

// Only a found block whose header links somewhere may have been unlinked on
// purpose; entries without a header, or in the room behind a block, were not.
TEST(ReportOfAStore, SaysABlockMayHaveBeenUnlinkedOnlyWhenItsHeaderLinks) {
  const struct {
    const char* name;
    void (*damage)(StoreBuilder&, const std::vector<uint32_t>& blocks);
    FoundLink found;
    bool unlinkedOnPurpose;
  } cases[] = {
      {"a block taken out of the chain",
       [](StoreBuilder& store, const std::vector<uint32_t>& blocks) {
         store.setNextBlock(blocks[0], blocks[2]);
       },
       FoundLink::IntoChain, true},
      {"the chain cut before two blocks",
       [](StoreBuilder& store, const std::vector<uint32_t>& blocks) {
         store.setNextBlock(blocks[0], 0);
       },
       FoundLink::OutsideChain, true},
      {"the chain cut before its last block",
       [](StoreBuilder& store, const std::vector<uint32_t>& blocks) {
         store.setNextBlock(blocks[1], 0);
       },
       FoundLink::None, false},
      {"the chain cut before a block whose header was zeroed",
       [](StoreBuilder& store, const std::vector<uint32_t>& blocks) {
         store.setNextBlock(blocks[1], 0);
         store.zeroIndexRange(blocks[2], kBlockHeaderSize);
       },
       FoundLink::NoHeader, false},
      // Zeroed damage took its count, and the chain places its entries.
      {"the chain's last header zeroed",
       [](StoreBuilder& store, const std::vector<uint32_t>& blocks) {
         store.zeroIndexRange(blocks[2], kBlockHeaderSize);
       },
       FoundLink::BehindBlock, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StoreBuilder store(StoreLayout::Current);
    store.addRecord("first");
    std::vector<std::vector<EntrySpec>> blocks;
    for (uint32_t b = 0; b < 3; ++b) blocks.push_back(entriesFor(addRecords(store, 5), 5 * b + 1));
    const std::vector<uint32_t> at = store.chainBlocks(blocks, {0, 1, 2});
    c.damage(store, at);
    const ScanReport report = scan(store).report;
    ASSERT_FALSE(report.places.empty());
    EXPECT_EQ(c.found, report.places[0].link);
    EXPECT_EQ(c.unlinkedOnPurpose, printed(report).find(kUnlinkedOnPurpose) != std::string::npos)
        << printed(report);
  }
}

}  // namespace
