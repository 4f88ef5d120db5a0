#ifndef DRIVER_RUN_H_
#define DRIVER_RUN_H_

#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include "driver/run_options.h"
#include "output/csv_writer.h"
#include "store/byte_buffer.h"

// The whole conversion in the current directory: load the store named by the
// switches in `arguments`, write zandrel.csv (or dump lines to `err`), print
// the entry count to `out`. Returns the exit status: 0, or -1 after one
// "unable to ..." line on `err`.
int runExport(std::span<const std::string_view> arguments, std::ostream& out, std::ostream& err);

// The steps every program of the store shares. failRun writes `line` and a
// line break to `err` and returns -1. loadStore loads the index file, then,
// only once it has loaded, the data file named by `options`; it returns 0,
// or failRun's -1 after "unable to open <file>".
int failRun(std::ostream& err, const std::string& line);
int loadStore(const RunOptions& options, ByteBuffer& indexBuffer, ByteBuffer& dataBuffer,
              std::ostream& err);
// openCsvBesideStore opens `fileName` for `csv`, refusing a file that is one
// of the loaded store files under another name (a link: emptying it would
// destroy the store); it returns 0, or failRun's -1 after
// "unable to open <fileName>".
int openCsvBesideStore(CsvRowWriter& csv, const char* fileName, const ByteBuffer& indexBuffer,
                       const ByteBuffer& dataBuffer, std::ostream& err);

#endif  // DRIVER_RUN_H_
