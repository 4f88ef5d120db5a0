/*
 * Builds each dump line whole in a string and hands it to the stream in one unformatted write, so
 * the stream's width, fill and number base cannot alter it.
 */
#include "output/dump_writer.h"

#include <charconv>

#include "output/stream_state_saver.h"

namespace {

template <typename Number>
void appendNumber(std::string& out, Number value) {
  // Room for any 64-bit number: at most 20 characters, sign included.
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, result.ptr);
}

void appendDumpLine(std::string& out, const MessageRow& row) {
  appendNumber(out, row.ordinal);
  out.push_back(' ');
  appendNumber(out, int{row.recordFlag});
  out.push_back(' ');
  appendNumber(out, row.timestamp);
  out.push_back(' ');
  appendNumber(out, row.entryNumber);
  out.push_back(' ');
  appendNumber(out, row.entryText.charCount());
  out.push_back(' ');
  appendNumber(out, row.recordText.charCount());
  out.append(row.entryText.view());
  out.append(row.recordText.view());
}

}  // namespace

void DumpLineWriter::writeRow(const MessageRow& row) {
  // Declared before the write, so its destructor runs after the flush and takes back error bits
  // either one set.
  StreamStateSaver saver(stream_);
  line_.clear();
  appendDumpLine(line_, row);
  // The newline goes with the line: one write to the stream, then the flush.
  line_.push_back('\n');
  stream_.write(line_.data(), static_cast<std::streamsize>(line_.size()));
  stream_.flush();
}
