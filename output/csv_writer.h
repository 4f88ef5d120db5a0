#ifndef OUTPUT_CSV_WRITER_H_
#define OUTPUT_CSV_WRITER_H_

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "output/csv_date.h"
#include "store/file_identity.h"
#include "store/message_row.h"
#include "store/store_format.h"

// Writes one CSV line per row to a file:
//   "date","entry text",entryNumber,recordFlag,"record text" CR LF
// The file is opened binary and emptied; lines are gathered in one buffer and
// handed to the file in pieces of 1 MiB, the rest at close. Any failed write
// or close is remembered and reported by close().
class CsvRowWriter {
 public:
  CsvRowWriter() = default;
  CsvRowWriter(const CsvRowWriter&) = delete;
  CsvRowWriter& operator=(const CsvRowWriter&) = delete;
  ~CsvRowWriter() { close(); }

  // Creates or empties the file; false when it cannot be opened, or when it
  // is one of the files in `keep` (a link to one of them), which is then
  // left unchanged. Empty identities in `keep` match nothing.
  bool open(const std::filesystem::path& path,
            std::span<const std::optional<FileIdentity>> keep = {});
  void writeRow(const MessageRow& row);
  // The same line, decoded straight from the stored fields into the buffer:
  // no text value is built, and a text of any length passes through the
  // buffer in pieces.
  void writeRow(const StoredRow& row, StoreLayout layout);
  // Writes out what is buffered and closes the file; true when every byte
  // reached the file. Closing a writer that is not open reports true.
  bool close();

 private:
  friend class CsvWriterSink;

  void writeOut(size_t bytes);

  std::FILE* file_ = nullptr;
  std::unique_ptr<char[]> buffer_;
  size_t used_ = 0;
  CsvDateCache dates_;
  bool failed_ = false;
};

#endif  // OUTPUT_CSV_WRITER_H_
