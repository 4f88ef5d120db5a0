/*
 * Turns seconds since 1970 into fixed-width text by writing digit pairs and separators at set
 * positions. formatCsvDate does the full calendar conversion; the cache calls it only for a
 * timestamp outside its cached day and otherwise overwrites the clock digits of the text it keeps.
 * That state changes without a lock, so threads must not share a cache.
 */
#include "output/csv_date.h"

#include <chrono>
#include <cstring>

namespace {

constexpr int64_t kSecondsPerDay = 86400;

// "00" to "99", two characters each.
constexpr std::array<char, 200> kTwoDigits = [] {
  std::array<char, 200> digits{};
  for (size_t value = 0; value < 100; ++value) {
    digits[2 * value] = static_cast<char>('0' + value / 10);
    digits[2 * value + 1] = static_cast<char>('0' + value % 10);
  }
  return digits;
}();

// `value` must be below 100, the end of the table; 7 copies characters 14 and 15, "07".
void putTwoDigits(char* out, unsigned value) { std::memcpy(out, &kTwoDigits[2 * value], 2); }

}  // namespace

CsvDate formatCsvDate(int64_t timestamp) {
  using namespace std::chrono;
  const sys_seconds time{seconds{timestamp}};
  const sys_days day = floor<days>(time);
  const year_month_day date{day};
  const hh_mm_ss clock{time - day};

  CsvDate text;
  putTwoDigits(&text[0], static_cast<unsigned>(date.month()));
  text[2] = '/';
  putTwoDigits(&text[3], static_cast<unsigned>(date.day()));
  text[5] = '/';
  // Four digits over the whole domain 1970 to 2106.
  const auto year = static_cast<unsigned>(static_cast<int>(date.year())) % 10000;
  putTwoDigits(&text[6], year / 100);
  putTwoDigits(&text[8], year % 100);
  text[10] = ' ';
  putTwoDigits(&text[11], static_cast<unsigned>(clock.hours().count()));
  text[13] = ':';
  putTwoDigits(&text[14], static_cast<unsigned>(clock.minutes().count()));
  text[16] = ':';
  putTwoDigits(&text[17], static_cast<unsigned>(clock.seconds().count()));
  return text;
}

void CsvDateCache::put(int64_t timestamp, char* out) {
  // Seconds since the start of the cached day, counted without overflow
  // whatever the two values are.
  const uint64_t second = static_cast<uint64_t>(timestamp) - static_cast<uint64_t>(dayStart_);
  // A timestamp before the cached day wraps to a huge number and fails the same test.
  if (!haveDay_ || second >= static_cast<uint64_t>(kSecondsPerDay)) {
    text_ = formatCsvDate(timestamp);
    // The day's start as formatCsvDate counts days: rounded down, also
    // before 1970.
    int64_t day = timestamp / kSecondsPerDay;
    // Division truncates toward zero: -1 / 86400 gives 0, which starts after -1, so the day
    // becomes -1.
    if (day * kSecondsPerDay > timestamp) --day;
    dayStart_ = day * kSecondsPerDay;
    haveDay_ = true;
  } else {
    const auto clock = static_cast<uint32_t>(second);
    // Second 6400 gives 1, 46 and 40.
    putTwoDigits(&text_[11], clock / 3600);
    putTwoDigits(&text_[14], clock / 60 % 60);
    putTwoDigits(&text_[17], clock % 60);
  }
  std::memcpy(out, text_.data(), text_.size());
}
