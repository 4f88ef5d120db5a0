#include "driver/export_run.h"

#include <charconv>
#include <new>
#include <string>

#include "driver/export_options.h"
#include "driver/store_files.h"
#include "output/csv_writer.h"
#include "output/dump_writer.h"
#include "store/byte_buffer.h"
#include "store/walk.h"

namespace {

int runExportOrThrow(std::span<const std::string_view> arguments, std::ostream& out,
                     std::ostream& err) {
  const ExportOptions options = parseExportOptions(arguments);
  ByteBuffer indexBuffer;
  ByteBuffer dataBuffer;
  CsvRowWriter csv;

  // The data file is opened only once the index has loaded, and the CSV
  // file only once both have: a run that cannot read its store leaves an
  // existing zandrel.csv as it was.
  if (loadStore("", options.layout, indexBuffer, dataBuffer, err) != 0) return -1;
  if (!options.dumpMode && openOutputCsv(csv, kCsvFileName, "", indexBuffer, dataBuffer, err) != 0)
    return -1;

  uint64_t count = 0;
  if (options.dumpMode) {
    DumpLineWriter dump(err);
    count = walkStore(indexBuffer, dataBuffer, options.layout,
                      [&dump](const MessageRow& row) { dump.writeRow(row); });
  } else {
    // Straight from the stored fields: the CSV line needs no text values.
    count = walkStoredRows(
        indexBuffer, dataBuffer, options.layout,
        [&csv, &options](const StoredRow& row) { csv.writeRow(row, options.layout); });
  }

  char digits[24];
  const auto printed = std::to_chars(digits, digits + sizeof digits, count);
  out.write(digits, printed.ptr - digits);
  out << '\n';
  out.flush();

  // The count comes first, then the last lines reach the file. A short or
  // failed write must not pass for a complete export.
  if (!csv.close()) return failRun(err, std::string("unable to write ") + kCsvFileName);
  return 0;
}

}  // namespace

int runExport(std::span<const std::string_view> arguments, std::ostream& out, std::ostream& err) {
  try {
    return runExportOrThrow(arguments, out, err);
  } catch (const std::bad_alloc&) {
    // A text too large for the memory left (a record can claim gigabytes)
    // must not pass for a complete export, nor end in a crash.
    return failRun(err, "out of memory");
  }
}
