/*
 * Writes a finished scan's report to a stream as English text. printReport goes from the chain and
 * how it ends to the places found outside it, then to copies, stray bytes and signs of damage. The
 * helpers above it turn counts and enum values into pieces of sentences, which are joined as they
 * are: spaces and line ends belong to the pieces. chainEndLine's texts carry their own line end,
 * while chainEndSign's get theirs from printReport.
 */
#include "recover/report.h"

#include <string>

namespace {

// "1 entry", "2 entries".
std::string count(uint64_t n, const char* one, const char* many) {
  // Only 1 takes the singular, so zero reads "0 entries".
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Where a found block's header links, after "links ".
const char* linkWords(FoundLink link) {
  switch (link) {
    // placeKind and placesOfKind word these two kinds themselves and return before they call
    // linkWords, so the empty text is not printed for them.
    case FoundLink::NoHeader:
    case FoundLink::BehindBlock:
      break;
    case FoundLink::None:
      return "to no other";
    case FoundLink::IntoChain:
      return "into the chain, as an unlinked block would";
    case FoundLink::OutsideChain:
      return "outside the chain";
  }
  return "";
}

// Starts with a space because it is put straight behind a count: "3 entries" becomes "3 entries
// without a block header: its header was lost".
constexpr const char* kHeaderLost = " without a block header: its header was lost";

// What a found place is, after "N entries".
std::string placeKind(const FoundPlace& place) {
  if (place.link == FoundLink::NoHeader) return kHeaderLost;
  if (place.link == FoundLink::BehindBlock) {
    return " in the room behind the entries of the block at byte " + std::to_string(place.block);
  }
  // The std::string is needed here: two C strings cannot be joined with +.
  return std::string(" of a block that links ") + linkWords(place.link);
}

// So many found places of one kind.
std::string placesOfKind(FoundLink link, uint64_t places) {
  if (link == FoundLink::NoHeader) return count(places, "place", "places") + kHeaderLost;
  if (link == FoundLink::BehindBlock) {
    return count(places, "place", "places") + " in the room behind a block's counted entries";
  }
  // Noun and verb both follow the number: "1 block links to no other", but "2 blocks link to no
  // other".
  return count(places, "block", "blocks") + (places == 1 ? " links " : " link ") + linkWords(link);
}

// The line that says how the chain ends, or why there is none.
const char* chainEndLine(ChainEnd end) {
  switch (end) {
    case ChainEnd::Clean:
      return "It ends at a block that links to no other.\n";
    case ChainEnd::ZeroHeader:
      return "It ends at a block header of zero bytes only: an empty block, or zeroed damage.\n";
    case ChainEnd::PastIndex:
      return "It ends at a link past the end of the index: the chain is damaged.\n";
    case ChainEnd::Loop:
      return "It ends at a link back to a block already visited: the chain loops.\n";
    case ChainEnd::HeaderCut:
      return "It ends at a block header cut short by the end of the index.\n";
    case ChainEnd::NoBlock:
      return "The index header links to no block.\n";
    case ChainEnd::InIndexHeader:
      return "The index ends inside its own header, before its first block.\n";
    case ChainEnd::BeforeFirstBlock:
      return "The index ends before its first block, where its header links.\n";
  }
  return "";
}

// The sign of damage in how the chain ends, if any: a zero header may be an
// empty block, and a store may hold no block at all.
const char* chainEndSign(ChainEnd end) {
  switch (end) {
    // These endings leave the switch for the nullptr below, which printReport takes as no sign.
    // chainEndLine still describes them, so a zero header is mentioned without counting as damage.
    case ChainEnd::Clean:
    case ChainEnd::ZeroHeader:
    case ChainEnd::NoBlock:
      break;
    case ChainEnd::PastIndex:
      return "the chain ends at a link past the index";
    case ChainEnd::Loop:
      return "the chain loops";
    case ChainEnd::HeaderCut:
      return "the index ends inside a block header of the chain";
    case ChainEnd::InIndexHeader:
      return "the index ends inside its own header";
    case ChainEnd::BeforeFirstBlock:
      return "the index ends before its first block";
  }
  return nullptr;
}

}  // namespace

void printReport(const ScanReport& report, const char* csvFileName, std::ostream& out) {
  out << "The chain holds " << count(report.chainBlocks, "block", "blocks") << " and "
      << count(report.chainEntries, "entry", "entries") << ": what zandrel-export writes.\n"
      << chainEndLine(report.chainEnd);

  if (report.foundEntries == 0) {
    out << "Found outside the chain: no entries.\n";
  } else {
    out << "Found outside the chain: " << count(report.foundEntries, "entry", "entries") << " in "
        << count(report.foundPlaceCount, "place", "places") << ", written to " << csvFileName
        << ".\n";
    // The order of this list is the order of the lines printed. A kind of link left out of it
    // would be counted in the total above but get no line of its own.
    for (const FoundLink link : {FoundLink::IntoChain, FoundLink::OutsideChain, FoundLink::None,
                                 FoundLink::BehindBlock, FoundLink::NoHeader}) {
      const ScanReport::LinkTally& tally = report.tally(link);
      if (tally.places == 0) continue;
      out << "  " << placesOfKind(link, tally.places) << " ("
          << count(tally.entries, "entry", "entries") << ")\n";
    }
    // report.places may hold fewer places than were found, so the heading and the closing line
    // both compare its size with the full count.
    out << (report.foundPlaceCount > report.places.size() ? "The first places:\n"
                                                          : "The places:\n");
    for (const FoundPlace& place : report.places) {
      out << "  at byte " << place.offset
          << " of the index: " << count(place.entries, "entry", "entries") << placeKind(place)
          << "\n";
    }
    if (report.foundPlaceCount > report.places.size()) {
      // Subtracted only where the count is the larger, so the unsigned result cannot wrap: 120
      // places found with 100 listed gives "and 20 more places".
      out << "  and " << report.foundPlaceCount - report.places.size()
          << (report.foundPlaceCount - report.places.size() == 1 ? " more place\n"
                                                                 : " more places\n");
    }
    // Said only of a found block whose header links somewhere: entries
    // without a header, or in the room behind a block, are no unlinked block.
    if (report.tally(FoundLink::IntoChain).places + report.tally(FoundLink::OutsideChain).places >
        0) {
      out << "A block outside the chain may have been unlinked on purpose, or lost to damage:\n"
             "the store cannot tell which. Its entries are written all the same.\n";
    }
  }
  // Stands outside the branch above, so copies are reported even when no entries were found
  // outside the chain.
  if (report.copies > 0) {
    out << count(report.copies, "entry", "entries") << " outside the chain "
        << (report.copies == 1 ? "is a copy" : "are copies")
        << " of entries the chain or a found block holds, as moving entries leaves them: not "
           "written.\n";
  }
  // Room behind a block's entries and bytes between blocks are the store's
  // to fill; zero-filled damage looks the same. Neither is a sign.
  if (report.strayBytes > 0) {
    // The verb agrees with the bytes, not the stretches: 5 bytes in 1 stretch still "hold".
    out << count(report.strayBytes, "byte", "bytes") << " of the index, in "
        << count(report.strayStretches, "stretch", "stretches")
        << (report.strayBytes == 1 ? ", holds" : ", hold")
        << " neither a block nor an entry: free space, or damage.\n";
  }

  // Each row has its count, the plural wording and then the singular one, both without the number,
  // which is printed in front. Rows are printed in this order, and a new row is also weighed in
  // `damaged` without further change.
  const struct {
    uint64_t n;
    const char* what;
    const char* whatOne;
  } signs[] = {
      {report.entriesPastIndex, "entries of the chain lie past the end of the index",
       "entry of the chain lies past the end of the index"},
      {report.entriesZeroed, "entries of the chain are zero bytes only",
       "entry of the chain is zero bytes only"},
      {report.recordsPastData, "entries of the chain point past the end of the data file",
       "entry of the chain points past the end of the data file"},
      {report.recordsCutShort, "entries of the chain have a record cut short",
       "entry of the chain has a record cut short"},
      {report.textsReplaced, "entries of the chain have texts with replaced characters",
       "entry of the chain has texts with replaced characters"},
      {report.lostHeaders(), "places found outside the chain have lost their block headers",
       "place found outside the chain has lost its block header"},
  };
  const char* endSign = chainEndSign(report.chainEnd);
  // The chain's end and its blocks out of step are tested apart from the table: the first has no
  // count, and the second prints an explanation over two lines.
  bool damaged = endSign != nullptr || report.chainBlocksOutOfStep > 0;
  for (const auto& sign : signs) damaged = damaged || sign.n > 0;
  // Must take in every sign printed below: one left out of `damaged` would go unprinted, behind
  // "No signs of damage.", when it is the only one.
  if (!damaged) {
    out << "No signs of damage.\n";
    return;
  }
  out << "Signs of damage:\n";
  if (endSign != nullptr) out << "  " << endSign << "\n";
  if (report.chainBlocksOutOfStep > 0) {
    out << "  " << count(report.chainBlocksOutOfStep, "chain block", "chain blocks")
        << " out of step with the store's entries: a damaged link led the chain\n"
           "  into other bytes, and zandrel-export writes what it reads there\n";
  }
  for (const auto& sign : signs) {
    // Signs with a count of zero are left out, so the list names only what was met.
    if (sign.n > 0)
      out << "  " << sign.n << " " << (sign.n == 1 ? sign.whatOne : sign.what) << "\n";
  }
}
