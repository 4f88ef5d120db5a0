#ifndef OUTPUT_CSV_LINE_H_
#define OUTPUT_CSV_LINE_H_

#include <string>

#include "store/message_row.h"
#include "store/store_format.h"
#include "text/utf8_text.h"

// CsvRowWriter's lines and texts appended to a string instead of a file, for
// the tests, fuzzers and benchmarks that compare them. Defined with the
// writer, whose line code they run.

void appendCsvLine(std::string& out, const MessageRow& row);
// The line of a stored row, its text fields decoded as `layout` says: the
// bytes of appendCsvLine(out, decodeStoredRow(row, layout)).
void appendCsvLine(std::string& out, const StoredRow& row, StoreLayout layout);

// A text as it stands between the quotes of a CSV field: CR becomes a blank,
// a double quote becomes two; every other byte is copied.
std::string escapeCsvText(const Utf8Text& text);

#endif  // OUTPUT_CSV_LINE_H_
