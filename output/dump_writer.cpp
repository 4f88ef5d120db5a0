#include "output/dump_writer.h"

#include <charconv>

namespace {

template <typename Number>
void appendNumber(std::string& out, Number value) {
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, result.ptr);
}

}  // namespace

StreamStateSaver::StreamStateSaver(std::ostream& stream)
    : stream_(stream),
      flags_(stream.flags()),
      precision_(stream.precision()),
      width_(stream.width()),
      state_(stream.rdstate()),
      exceptions_(stream.exceptions()),
      tie_(stream.tie()),
      buffer_(stream.rdbuf()),
      fill_(stream.fill()),
      locale_(stream.getloc()) {}

StreamStateSaver::~StreamStateSaver() {
  try {
    stream_.imbue(locale_);
    stream_.fill(fill_);
    stream_.rdbuf(buffer_);  // also clears the error bits
    stream_.tie(tie_);
    stream_.exceptions(exceptions_);
    stream_.clear(state_);
    stream_.width(width_);
    stream_.precision(precision_);
    stream_.flags(flags_);
  } catch (...) {
    // A destructor must not throw; a state that cannot be put back stays.
  }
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

void DumpLineWriter::writeRow(const MessageRow& row) {
  StreamStateSaver saver(stream_);
  line_.clear();
  appendDumpLine(line_, row);
  // The newline goes with the line: one write to the stream, then the flush.
  line_.push_back('\n');
  stream_.write(line_.data(), static_cast<std::streamsize>(line_.size()));
  stream_.flush();
}
