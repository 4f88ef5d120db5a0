#include "output/stream_state_saver.h"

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
