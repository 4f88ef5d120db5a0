// The I/O floor of a conversion: loads both store files whole, as the
// converter does, and writes as many bytes as its CSV file has, in the same
// pieces and through the same kind of stream, doing nothing else.
//   zandrel-floor INDEX DATA BYTES OUT
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <string>

#include "store/byte_buffer.h"

namespace {

// The converter's CSV writer hands the file pieces of this size.
constexpr uint64_t kWriteChunk = uint64_t{1} << 20;

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::cerr << "usage: zandrel-floor INDEX DATA BYTES OUT\n";
    return 2;
  }
  ByteBuffer index;
  ByteBuffer data;
  if (index.loadFile(argv[1]) == 0 || data.loadFile(argv[2]) == 0) {
    std::cerr << "cannot load the store\n";
    return 1;
  }
  const uint64_t bytes = std::stoull(argv[3]);
  // As the CSV writer does: a C file emptied when opened, no buffer of its
  // own, since every piece is 1 MiB already.
  std::FILE* out = std::fopen(argv[4], "wb");
  if (!out) {
    std::cerr << "cannot open " << argv[4] << '\n';
    return 1;
  }
  std::setvbuf(out, nullptr, _IONBF, 0);
  // The bytes come from the data file, a piece at a time, as converted text
  // would.
  uint64_t written = 0;
  uint64_t from = 0;
  bool failed = false;
  while (written < bytes) {
    const uint64_t piece = std::min({kWriteChunk, bytes - written, data.size() - from});
    failed |= std::fwrite(data.data() + from, 1, piece, out) != piece;
    written += piece;
    from = (from + piece) % data.size();
  }
  if (std::fclose(out) != 0 || failed) {
    std::cerr << "cannot write " << argv[4] << '\n';
    return 1;
  }
  std::cout << written << '\n';
  return 0;
}
