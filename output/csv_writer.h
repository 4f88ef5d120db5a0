#ifndef OUTPUT_CSV_WRITER_H_
#define OUTPUT_CSV_WRITER_H_

#include <array>
#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>

#include "store/layout.h"
#include "store/utf8_text.h"

inline constexpr const char* kCsvFileName = "zandrel.csv";

// "MM/DD/YYYY hh:mm:ss" in UTC, for timestamps 0 to 4294967295 (years 1970
// to 2106); always 19 characters.
using CsvDate = std::array<char, 19>;
CsvDate formatCsvDate(int64_t timestamp);

// A text as it stands between the quotes of a CSV field: CR becomes a blank,
// a double quote becomes two; every other byte is copied.
std::string escapeCsvText(const Utf8Text& text);
void appendEscapedCsvText(std::string& out, std::string_view text);

// One line: "date","entry text",entryNumber,recordFlag,"record text" CR LF.
void appendCsvLine(std::string& out, const MessageRow& row);

// The CSV file: opened binary and truncated, lines buffered, written out at
// close. Any failed write, flush or close is remembered and reported by
// close().
class CsvRowWriter {
 public:
  CsvRowWriter() = default;
  CsvRowWriter(const CsvRowWriter&) = delete;
  CsvRowWriter& operator=(const CsvRowWriter&) = delete;
  ~CsvRowWriter() { close(); }

  // Creates or truncates the file; false when it cannot be opened.
  bool open(const std::string& path = kCsvFileName);
  void writeRow(const MessageRow& row);
  // Writes out what is buffered and closes the file; true when every byte
  // reached the file. Closing a writer that is not open reports true.
  bool close();

 private:
  void writeOut();

  std::ofstream file_;
  std::string pending_;
  bool failed_ = false;
};

#endif  // OUTPUT_CSV_WRITER_H_
