#include "driver/recover_run.h"

#include <filesystem>
#include <new>
#include <string>
#include <system_error>

#include "driver/recover_options.h"
#include "driver/store_files.h"
#include "output/csv_writer.h"
#include "recover/scan.h"
#include "store/byte_buffer.h"
#include "store/file_path.h"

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

// The folder as a full path: the report tells where the files are also to
// someone who ran the program from elsewhere, or dropped the store's folder
// onto it.
std::string fullFolderName(std::string_view folder) {
  std::error_code error;
  std::filesystem::path full = std::filesystem::absolute(
      folder.empty() ? std::filesystem::path(".") : pathFromUtf8(folder), error);
  if (error) return folder.empty() ? "." : std::string(folder);
  full = full.lexically_normal();
  // "/home/me/." normalises to "/home/me/"; a root keeps its separator.
  if (!full.has_filename() && full.has_relative_path()) full = full.parent_path();
  return utf8Of(full);
}

int runRecoverOrThrow(const RecoverOptions& options, std::ostream& out, std::ostream& err) {
  // Named before the store is read: a store on a failing disk is better not
  // read twice over a mistyped folder.
  std::error_code error;
  if (!options.outputFolder.empty() &&
      !std::filesystem::is_directory(pathFromUtf8(options.outputFolder), error)) {
    return failRun(err, "unable to open folder " + options.outputFolder);
  }
  ByteBuffer indexBuffer;
  ByteBuffer dataBuffer;
  CsvRowWriter csv;
  if (loadStore(options.storeFolder, options.layout, indexBuffer, dataBuffer, err) != 0) return -1;
  const std::filesystem::path csvPath = fileIn(options.outputFolder, kRecoveredCsvFileName);
  if (openOutputCsv(csv, csvPath, indexBuffer, dataBuffer, err) != 0) return -1;

  const ScanReport report = scanStore(
      indexBuffer, dataBuffer, options.layout,
      [&csv, &options](const FoundEntry& found) { csv.writeRow(found.row, options.layout); });
  if (!csv.close()) return failRun(err, "unable to write " + utf8Of(csvPath));
  out << "Store folder: " << fullFolderName(options.storeFolder) << "\n"
      << "Output folder: " << fullFolderName(options.outputFolder) << "\n";
  printReport(report, out);
  out.flush();
  return 0;
}

}  // namespace

int runRecover(std::span<const std::string_view> arguments, std::ostream& out, std::ostream& err) {
  const RecoverOptions options = parseRecoverOptions(arguments);
  switch (options.action) {
    case RecoverOptions::Action::Recover:
      break;
    case RecoverOptions::Action::Help:
      out << kRecoverUsage;
      out.flush();
      return 0;
    case RecoverOptions::Action::Version:
      out << "zandrel-recover " ZANDREL_VERSION "\n";
      out.flush();
      return 0;
    case RecoverOptions::Action::Misuse:
      err << options.problem << '\n' << kRecoverHelpHint << '\n';
      err.flush();
      return 2;
  }
  try {
    return runRecoverOrThrow(options, out, err);
  } catch (const std::bad_alloc&) {
    return failRun(err, "out of memory");
  }
}
