#include "driver/recover_run.h"

#include <new>
#include <optional>
#include <string>

#include "driver/run.h"
#include "driver/run_options.h"
#include "output/csv_writer.h"
#include "recover/report.h"
#include "recover/scan.h"
#include "store/byte_buffer.h"

namespace {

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
  printReport(report, kRecoveredCsvFileName, out);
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
