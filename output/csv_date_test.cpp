/*
 * Checks formatCsvDate against fixed texts, then CsvDateCache against formatCsvDate. The second
 * test therefore shows only that the two agree; the first one's table pins down the text itself.
 */
#include "output/csv_date.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string dateOf(int64_t timestamp) {
  const CsvDate date = formatCsvDate(timestamp);
  // The array has no terminating NUL, so the length is passed along.
  return std::string(date.data(), date.size());
}

TEST(CsvDate, UtcOverTheWholeField) {
  const struct {
    int64_t timestamp;
    const char* text;
  } cases[] = {
      {0, "01/01/1970 00:00:00"},
      {59, "01/01/1970 00:00:59"},
      {86399, "01/01/1970 23:59:59"},
      {951782400, "02/29/2000 00:00:00"},
      {1000000000, "09/09/2001 01:46:40"},
      {2147483647, "01/19/2038 03:14:07"},
      {2147483648, "01/19/2038 03:14:08"},
      {4102444799, "12/31/2099 23:59:59"},
      {4107542399, "02/28/2100 23:59:59"},
      {4107542400, "03/01/2100 00:00:00"},  // 2100 is no leap year
      {4294967295, "02/07/2106 06:28:15"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.timestamp);
    EXPECT_EQ(c.text, dateOf(c.timestamp));
  }
}

TEST(CsvDateCache, EqualsFormatCsvDateInAnyOrder) {
  // One cache serves the whole list, as the state left by earlier calls is what is tested.
  CsvDateCache cache;
  // 86399 after 86400 steps back a day, 1000003600 changes only the hour, and -1 and -86400 share
  // a day.
  for (const int64_t timestamp :
       {int64_t{0}, int64_t{59}, int64_t{86399}, int64_t{86400}, int64_t{86399},
        int64_t{1000000000}, int64_t{1000000001}, int64_t{1000003600}, int64_t{999999999},
        int64_t{4294967295}, int64_t{4294967295}, int64_t{-1}, int64_t{-86400}, int64_t{0}}) {
    SCOPED_TRACE(timestamp);
    CsvDate put;
    cache.put(timestamp, put.data());
    EXPECT_EQ(formatCsvDate(timestamp), put);
  }
}

}  // namespace
