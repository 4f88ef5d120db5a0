#include "recover/report.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

std::string printed(const ScanReport& report) {
  std::ostringstream out;
  printReport(report, "found.csv", out);
  return out.str();
}

// A chain of two blocks and three entries, ended cleanly.
ScanReport cleanChain() {
  ScanReport report;
  report.chainBlocks = 2;
  report.chainEntries = 3;
  return report;
}

// Adds a found place as the scan does.
void addPlace(ScanReport& report, const FoundPlace& place) {
  ScanReport::LinkTally& tally = report.byLink[static_cast<size_t>(place.link)];
  ++tally.places;
  tally.entries += place.entries;
  ++report.foundPlaceCount;
  report.foundEntries += place.entries;
  if (report.places.size() < ScanReport::kMaxPlaces) report.places.push_back(place);
}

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
  ScanReport one;
  one.chainBlocks = 1;
  one.chainEntries = 1;
  EXPECT_EQ(0u, printed(one).find("The chain holds 1 block and 1 entry: "));
}

// Each kind of place found outside the chain: its line in the tally, its
// line among the places, and whether it may have been unlinked on purpose,
// which only a header that links can suggest.
TEST(PrintReport, TellsEachKindOfPlace) {
  const struct {
    FoundLink link;
    const char* tally;
    const char* place;
    bool unlinkedOnPurpose;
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
       "  at byte 500 of the index: 2 entries without a block header: its header was lost\n",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.link));
    ScanReport report = cleanChain();
    addPlace(report, {500, 125, 2, c.link, c.link == FoundLink::BehindBlock ? 300u : 0u});
    EXPECT_EQ(
        std::string("The chain holds 2 blocks and 3 entries: what zandrel-export writes.\n"
                    "It ends at a block that links to no other.\n"
                    "Found outside the chain: 2 entries in 1 place, written to found.csv.\n") +
            c.tally + "The places:\n" + c.place + (c.unlinkedOnPurpose ? kUnlinkedOnPurpose : "") +
            "No signs of damage.\n",
        printed(report));
  }
}

// Places of several kinds: the tally in a fixed order, the first places in
// index order and how many more there are.
TEST(PrintReport, TellsTheFirstPlacesOfMany) {
  ScanReport report = cleanChain();
  for (uint32_t i = 0; i < ScanReport::kMaxPlaces + 2; ++i) {
    addPlace(report, {1000 + 100 * i, 71, 1, i % 2 ? FoundLink::NoHeader : FoundLink::None, 0});
  }
  const std::string text = printed(report);
  EXPECT_NE(std::string::npos,
            text.find("Found outside the chain: 10 entries in 10 places, written to found.csv.\n"
                      "  5 blocks link to no other (5 entries)\n"
                      "  5 places without a block header: its header was lost (5 entries)\n"
                      "The first places:\n"
                      "  at byte 1000 of the index: 1 entry of a block that links to no other\n"
                      "  at byte 1100 of the index: 1 entry without a block header: its header "
                      "was lost\n"));
  EXPECT_NE(std::string::npos, text.find("  at byte 1700 of the index: 1 entry without a block "
                                         "header: its header was lost\n"
                                         "  and 2 more places\n"
                                         "No signs of damage.\n"));
  EXPECT_EQ(std::string::npos, text.find("unlinked on purpose"));
}

TEST(PrintReport, CountsCopiesApart) {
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
    report.copies = c.copies;
    EXPECT_EQ(std::string("The chain holds 2 blocks and 3 entries: what zandrel-export writes.\n"
                          "It ends at a block that links to no other.\n"
                          "Found outside the chain: no entries.\n") +
                  c.sentence + "No signs of damage.\n",
              printed(report));
  }
}

TEST(PrintReport, ListsTheSignsOfDamage) {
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
      "Signs of damage:\n"
      "  the chain loops\n"
      "  1 chain block out of step with the store's entries: a damaged link led the chain\n"
      "  into other bytes, and zandrel-export writes what it reads there\n"
      "  2 entries of the chain lie past the end of the index\n"
      "  2 entries of the chain are zero bytes only\n"
      "  3 entries of the chain point past the end of the data file\n"
      "  2 entries of the chain have a record cut short\n"
      "  4 entries of the chain have texts with replaced characters\n"
      "  100 bytes of the index, in 2 stretches, hold neither a block nor an entry\n",
      printed(report));

  // Each sign alone is damage; a chain that ends at a zero header is not.
  const struct {
    const char* name;
    void (*set)(ScanReport&);
    const char* line;
  } signs[] = {
      {"past the index", [](ScanReport& r) { r.chainEnd = ChainEnd::PastIndex; },
       "  the chain ends at a link past the index\n"},
      {"out of step", [](ScanReport& r) { r.chainBlocksOutOfStep = 2; },
       "  2 chain blocks out of step with the store's entries"},
      {"zeroed", [](ScanReport& r) { r.entriesZeroed = 2; },
       "  2 entries of the chain are zero bytes only\n"},
      {"stray",
       [](ScanReport& r) {
         r.strayBytes = 17;
         r.strayStretches = 1;
       },
       "  17 bytes of the index, in 1 stretch, hold neither a block nor an entry\n"},
  };
  for (const auto& sign : signs) {
    SCOPED_TRACE(sign.name);
    ScanReport alone = cleanChain();
    sign.set(alone);
    const std::string text = printed(alone);
    EXPECT_NE(std::string::npos, text.find("Signs of damage:\n" + std::string(sign.line)));
    EXPECT_EQ(std::string::npos, text.find("No signs of damage."));
  }
  ScanReport zeroHeader = cleanChain();
  zeroHeader.chainEnd = ChainEnd::ZeroHeader;
  EXPECT_EQ(
      "The chain holds 2 blocks and 3 entries: what zandrel-export writes.\n"
      "It ends at a block header of zero bytes only: an empty block, or zeroed damage.\n"
      "Found outside the chain: no entries.\n"
      "No signs of damage.\n",
      printed(zeroHeader));
}

}  // namespace
