#include "driver/recover_run.h"

#include <new>
#include <optional>
#include <string>

#include "driver/run.h"
#include "driver/run_options.h"
#include "output/csv_writer.h"
#include "recover/scan.h"
#include "store/byte_buffer.h"

namespace {

// "1 entry", "2 entries".
std::string count(uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Where a found block's header links, after "links ".
const char* linkWords(FoundLink link) {
  switch (link) {
    case FoundLink::NoHeader:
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

constexpr const char* kHeaderLost = " without a block header: its header was lost";

// What a found region is, after "N entries".
std::string regionKind(FoundLink link) {
  if (link == FoundLink::NoHeader) return kHeaderLost;
  return std::string(" of a block that links ") + linkWords(link);
}

// So many found regions of one kind.
std::string regionsOfKind(FoundLink link, uint64_t regions) {
  if (link == FoundLink::NoHeader) return count(regions, "place", "places") + kHeaderLost;
  return count(regions, "block", "blocks") + (regions == 1 ? " links " : " link ") +
         linkWords(link);
}

void printReport(const ScanReport& report, std::ostream& out) {
  out << "The chain holds " << count(report.chainBlocks, "block", "blocks") << " and "
      << count(report.chainEntries, "entry", "entries") << ": what zandrel-export writes.\n";
  switch (report.chainEnd) {
    case ChainEnd::Clean:
      out << "It ends at a block that links to no other.\n";
      break;
    case ChainEnd::ZeroHeader:
      out << "It ends at a block header of zero bytes only: an empty block, or zeroed damage.\n";
      break;
    case ChainEnd::PastIndex:
      out << "It ends at a link past the end of the index: the chain is damaged.\n";
      break;
    case ChainEnd::Loop:
      out << "It ends at a link back to a block already visited: the chain loops.\n";
      break;
  }

  if (report.foundEntries == 0) {
    out << "Found outside the chain: no entries.\n";
  } else {
    out << "Found outside the chain: " << count(report.foundEntries, "entry", "entries") << " in "
        << count(report.foundRegionCount, "place", "places") << ", written to "
        << kRecoveredCsvFileName << ".\n";
    for (const FoundLink link :
         {FoundLink::IntoChain, FoundLink::OutsideChain, FoundLink::None, FoundLink::NoHeader}) {
      const ScanReport::LinkTally& tally = report.byLink[static_cast<size_t>(link)];
      if (tally.regions == 0) continue;
      out << "  " << regionsOfKind(link, tally.regions) << " ("
          << count(tally.entries, "entry", "entries") << ")\n";
    }
    out << (report.foundRegionCount > report.regions.size() ? "The first places:\n"
                                                            : "The places:\n");
    for (const FoundRegion& region : report.regions) {
      out << "  at byte " << region.offset
          << " of the index: " << count(region.entries, "entry", "entries")
          << regionKind(region.link) << "\n";
    }
    if (report.foundRegionCount > report.regions.size()) {
      out << "  and " << report.foundRegionCount - report.regions.size() << " more places\n";
    }
    out << "A block outside the chain may have been unlinked on purpose, or lost to damage:\n"
           "the store cannot tell which. Its entries are written all the same.\n";
  }

  const struct {
    uint64_t n;
    const char* what;
  } signs[] = {
      {report.entriesPastIndex, "of the chain lie past the end of the index"},
      {report.entriesZeroed, "of the chain are zero bytes only"},
      {report.recordsPastData, "of the chain point past the end of the data file"},
      {report.recordsCutShort, "of the chain have a record cut short"},
      {report.textsReplaced, "of the chain have texts with replaced characters"},
  };
  bool damaged = report.chainEnd == ChainEnd::PastIndex || report.chainEnd == ChainEnd::Loop;
  for (const auto& sign : signs) damaged = damaged || sign.n > 0;
  damaged = damaged || report.chainBlocksOutOfStep > 0 || report.strayBytes > 0;
  if (!damaged) {
    out << "No signs of damage.\n";
    return;
  }
  out << "Signs of damage:\n";
  if (report.chainEnd == ChainEnd::PastIndex) out << "  the chain ends at a link past the index\n";
  if (report.chainEnd == ChainEnd::Loop) out << "  the chain loops\n";
  if (report.chainBlocksOutOfStep > 0) {
    out << "  " << count(report.chainBlocksOutOfStep, "chain block", "chain blocks")
        << " out of step with the store's entries: a damaged link led the chain\n"
           "  into other bytes, and zandrel-export writes what it reads there\n";
  }
  for (const auto& sign : signs) {
    if (sign.n > 0) out << "  " << count(sign.n, "entry", "entries") << " " << sign.what << "\n";
  }
  if (report.strayBytes > 0) {
    out << "  " << count(report.strayBytes, "byte", "bytes") << " of the index, in "
        << count(report.strayStretches, "stretch", "stretches")
        << ", hold neither a block nor an entry\n";
  }
}

int runRecoverOrThrow(std::span<const std::string_view> arguments, std::ostream& out,
                      std::ostream& err) {
  // Only the layout counts: the entries found always go to the CSV file.
  const RunOptions options = parseRunOptions(arguments);
  ByteBuffer indexBuffer;
  ByteBuffer dataBuffer;
  CsvRowWriter csv;
  if (loadStore(options, indexBuffer, dataBuffer, err) != 0) return -1;
  if (openCsvBesideStore(csv, kRecoveredCsvFileName, indexBuffer, dataBuffer, err) != 0) return -1;

  const ScanReport report = scanStore(
      indexBuffer, dataBuffer, options.layout,
      [&csv, &options](const FoundEntry& found) { csv.writeRow(found.row, options.layout); });
  if (!csv.close()) return failRun(err, std::string("unable to write ") + kRecoveredCsvFileName);
  printReport(report, out);
  out.flush();
  return 0;
}

}  // namespace

int runRecover(std::span<const std::string_view> arguments, std::ostream& out, std::ostream& err) {
  try {
    return runRecoverOrThrow(arguments, out, err);
  } catch (const std::bad_alloc&) {
    return failRun(err, "out of memory");
  }
}
