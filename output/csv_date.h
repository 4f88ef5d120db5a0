#ifndef OUTPUT_CSV_DATE_H_
#define OUTPUT_CSV_DATE_H_

#include <array>
#include <cstdint>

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

#endif  // OUTPUT_CSV_DATE_H_
