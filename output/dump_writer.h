#ifndef OUTPUT_DUMP_WRITER_H_
#define OUTPUT_DUMP_WRITER_H_

#include <ios>
#include <locale>
#include <ostream>
#include <string>

#include "store/message_row.h"

// Puts back, when it goes out of scope, every piece of a stream's state that
// writing may change: above all the error bits, so that a line during which
// the stream failed does not silence the next one.
class StreamStateSaver {
 public:
  explicit StreamStateSaver(std::ostream& stream);
  StreamStateSaver(const StreamStateSaver&) = delete;
  StreamStateSaver& operator=(const StreamStateSaver&) = delete;
  ~StreamStateSaver();

 private:
  std::ostream& stream_;
  std::ios::fmtflags flags_;
  std::streamsize precision_;
  std::streamsize width_;
  std::ios::iostate state_;
  std::ios::iostate exceptions_;
  std::ostream* tie_;
  std::streambuf* buffer_;
  char fill_;
  std::locale locale_;
};

// "ordinal flag timestamp entryNumber entryChars recordChars" followed
// directly by the entry text and the record text, unescaped, and a newline.
void appendDumpLine(std::string& out, const MessageRow& row);

// Writes one dump line per row to a stream (the error stream), flushing each.
// A line that fails does not stop the next one.
class DumpLineWriter {
 public:
  explicit DumpLineWriter(std::ostream& stream) : stream_(stream) {}
  void writeRow(const MessageRow& row);

 private:
  std::ostream& stream_;
  std::string line_;
};

#endif  // OUTPUT_DUMP_WRITER_H_
