#include "driver/recover_run.h"

#include <filesystem>
#include <new>
#include <string>
#include <system_error>

#include "driver/recover_options.h"
#include "driver/store_files.h"
#include "output/csv_writer.h"
#include "recover/report.h"
#include "recover/scan.h"
#include "store/byte_buffer.h"
#include "store/file_path.h"

namespace {

// The folder as a full path: the report tells where the files are also to
// someone who ran the program from elsewhere, or dropped the store's folder
// onto it.
std::string fullFolderName(std::string_view folder) {
  std::error_code error;
  const std::filesystem::path given =
      folder.empty() ? std::filesystem::path(".") : pathFromUtf8(folder);
  // The folder the files were opened in: links followed, so that "link/.."
  // names where it leads, not the folder the link lies in.
  std::filesystem::path full = std::filesystem::canonical(given, error);
  if (error) {
    error.clear();
    full = std::filesystem::absolute(given, error);
    if (error) return folder.empty() ? "." : std::string(folder);
  }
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
  if (openOutputCsv(csv, csvPath, options.storeFolder, indexBuffer, dataBuffer, err) != 0)
    return -1;

  const ScanReport report = scanStore(
      indexBuffer, dataBuffer, options.layout,
      [&csv, &options](const FoundEntry& found) { csv.writeRow(found.row, options.layout); });
  if (!csv.close()) return failRun(err, "unable to write " + utf8Of(csvPath));
  out << "Store folder: " << fullFolderName(options.storeFolder) << "\n"
      << "Output folder: " << fullFolderName(options.outputFolder) << "\n";
  printReport(report, kRecoveredCsvFileName, out);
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
