#ifndef OUTPUT_STREAM_STATE_SAVER_H_
#define OUTPUT_STREAM_STATE_SAVER_H_

#include <ios>
#include <locale>
#include <ostream>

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

#endif  // OUTPUT_STREAM_STATE_SAVER_H_
