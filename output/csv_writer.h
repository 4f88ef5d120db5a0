#ifndef OUTPUT_CSV_WRITER_H_
#define OUTPUT_CSV_WRITER_H_

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "store/file_identity.h"
#include "store/message_row.h"
#include "store/store_format.h"
#include "store/utf8_text.h"

inline constexpr const char* kCsvFileName = "zandrel.csv";

// "MM/DD/YYYY hh:mm:ss" in UTC, for timestamps 0 to 4294967295 (years 1970
// to 2106); always 19 characters.
using CsvDate = std::array<char, 19>;
CsvDate formatCsvDate(int64_t timestamp);

// formatCsvDate for rows in time order: the calendar part is worked out again
// only when the day changes, since rows of one day share it.
class CsvDateCache {
 public:
  // Puts formatCsvDate(timestamp) at `out`.
  void put(int64_t timestamp, char* out);

 private:
  bool haveDay_ = false;
  int64_t dayStart_ = 0;  // in seconds, of the day text_ shows
  CsvDate text_{};
};

// A text as it stands between the quotes of a CSV field: CR becomes a blank,
// a double quote becomes two; every other byte is copied.
std::string escapeCsvText(const Utf8Text& text);
void appendEscapedCsvText(std::string& out, std::string_view text);

// One line: "date","entry text",entryNumber,recordFlag,"record text" CR LF.
void appendCsvLine(std::string& out, const MessageRow& row);
// The same line from a stored row, its text fields decoded as `layout` says
// straight into `out`: the bytes of appendCsvLine(out, decodeStoredRow(row)).
void appendCsvLine(std::string& out, const StoredRow& row, StoreLayout layout);

// The CSV file: opened binary and emptied, lines gathered in one buffer and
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
  bool open(const std::string& path = kCsvFileName,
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
