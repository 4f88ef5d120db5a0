#ifndef OUTPUT_DUMP_WRITER_H_
#define OUTPUT_DUMP_WRITER_H_

#include <ostream>
#include <string>

#include "store/message_row.h"

// Writes one dump line per row to a stream (the error stream):
//   ordinal flag timestamp entryNumber entryChars recordChars
// and directly after it the entry text and the record text, unescaped, then
// a newline; each line is flushed. A line that fails does not stop the next
// one.
class DumpLineWriter {
 public:
  explicit DumpLineWriter(std::ostream& stream) : stream_(stream) {}
  DumpLineWriter(const DumpLineWriter&) = delete;
  DumpLineWriter& operator=(const DumpLineWriter&) = delete;

  void writeRow(const MessageRow& row);

 private:
  std::ostream& stream_;
  std::string line_;
};

#endif  // OUTPUT_DUMP_WRITER_H_
