#include "driver/run.h"

#include <charconv>
#include <new>
#include <optional>
#include <string>

#include "driver/run_options.h"
#include "output/csv_writer.h"
#include "output/dump_writer.h"
#include "store/byte_buffer.h"
#include "store/walk.h"

namespace {

int runExportOrThrow(std::span<const std::string_view> arguments, std::ostream& out,
                     std::ostream& err) {
  const RunOptions options = parseRunOptions(arguments);
  ByteBuffer indexBuffer;
  ByteBuffer dataBuffer;
  CsvRowWriter csv;

  // The data file is opened only once the index has loaded, and the CSV
  // file only once both have: a run that cannot read its store leaves an
  // existing zandrel.csv as it was.
  if (loadStore(options, indexBuffer, dataBuffer, err) != 0) return -1;
  if (!options.dumpMode && openCsvBesideStore(csv, kCsvFileName, indexBuffer, dataBuffer, err) != 0)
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

int failRun(std::ostream& err, const std::string& line) {
  err << line << '\n';
  err.flush();
  return -1;
}

int loadStore(const RunOptions& options, ByteBuffer& indexBuffer, ByteBuffer& dataBuffer,
              std::ostream& err) {
  const std::string indexPath = options.baseName + ".idx";
  if (indexBuffer.loadFile(indexPath) == 0) return failRun(err, "unable to open " + indexPath);
  const std::string dataPath = options.baseName + ".dat";
  if (dataBuffer.loadFile(dataPath) == 0) return failRun(err, "unable to open " + dataPath);
  return 0;
}

int openCsvBesideStore(CsvRowWriter& csv, const char* fileName, const ByteBuffer& indexBuffer,
                       const ByteBuffer& dataBuffer, std::ostream& err) {
  const std::optional<FileIdentity> storeFiles[] = {indexBuffer.loadedFrom(),
                                                    dataBuffer.loadedFrom()};
  if (!csv.open(fileName, storeFiles))
    return failRun(err, std::string("unable to open ") + fileName);
  return 0;
}

int runExport(std::span<const std::string_view> arguments, std::ostream& out, std::ostream& err) {
  try {
    return runExportOrThrow(arguments, out, err);
  } catch (const std::bad_alloc&) {
    // A text too large for the memory left (a record can claim gigabytes)
    // must not pass for a complete export, nor end in a crash.
    return failRun(err, "out of memory");
  }
}
