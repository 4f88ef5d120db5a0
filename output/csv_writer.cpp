#include "output/csv_writer.h"

#include <charconv>
#include <chrono>

namespace {

// Lines are gathered and handed to the file in large pieces; the file sees
// few, large writes.
constexpr size_t kWriteChunk = size_t{1} << 20;

void putTwoDigits(char* out, unsigned value) {
  out[0] = static_cast<char>('0' + value / 10);
  out[1] = static_cast<char>('0' + value % 10);
}

template <typename Number>
void appendNumber(std::string& out, Number value) {
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, result.ptr);
}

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

void appendEscapedCsvText(std::string& out, std::string_view text) {
  for (const char c : text) {
    if (c == '\r') {
      out.push_back(' ');
    } else if (c == '"') {
      out.append("\"\"");
    } else {
      out.push_back(c);
    }
  }
}

std::string escapeCsvText(const Utf8Text& text) {
  std::string out;
  appendEscapedCsvText(out, text.view());
  return out;
}

void appendCsvLine(std::string& out, const MessageRow& row) {
  const CsvDate date = formatCsvDate(row.timestamp);
  out.push_back('"');
  out.append(date.data(), date.size());
  out.append("\",\"");
  // The entry text is escaped like the record text: a quote left single
  // would end the field early for every CSV reader.
  appendEscapedCsvText(out, row.entryText.view());
  out.append("\",");
  appendNumber(out, row.entryNumber);
  out.push_back(',');
  appendNumber(out, unsigned{row.recordFlag});
  out.append(",\"");
  appendEscapedCsvText(out, row.recordText.view());
  out.append("\"\r\n");
}

bool CsvRowWriter::open(const std::string& path) {
  file_.open(path, std::ios::out | std::ios::binary | std::ios::trunc);
  failed_ = false;
  pending_.clear();
  pending_.reserve(kWriteChunk + 4096);
  return file_.is_open();
}

void CsvRowWriter::writeRow(const MessageRow& row) {
  appendCsvLine(pending_, row);
  if (pending_.size() >= kWriteChunk) writeOut();
}

void CsvRowWriter::writeOut() {
  if (!pending_.empty()) {
    file_.write(pending_.data(), static_cast<std::streamsize>(pending_.size()));
    pending_.clear();
  }
  if (!file_) failed_ = true;
}

bool CsvRowWriter::close() {
  if (!file_.is_open()) return !failed_;
  writeOut();
  file_.flush();
  if (!file_) failed_ = true;
  file_.close();
  if (!file_) failed_ = true;
  return !failed_;
}
