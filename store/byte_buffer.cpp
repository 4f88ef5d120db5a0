#include "store/byte_buffer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <new>
#include <system_error>

#include "store/file_path.h"

namespace {

// One read request returns at most about 2 GiB on Linux, so a file of up to
// 4 GiB - 1 bytes arrives in several requests.
constexpr size_t kReadChunk = size_t{1} << 30;

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

void ByteBuffer::clear() {
  data_.reset();
  cursor_ = 0;
  size_ = 0;
  loadedFrom_.reset();
}

uint32_t ByteBuffer::loadFile(const std::filesystem::path& path) {
  clear();

  // Only a regular file is opened: a FIFO would block the open until a
  // writer appears, and a directory or device has no length to trust.
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return 0;

  std::unique_ptr<std::FILE, FileCloser> file(openFile(path, "rb"));
  if (!file) return 0;

  const std::uintmax_t length = std::filesystem::file_size(path, error);
  if (error || length == 0 || length > std::numeric_limits<uint32_t>::max()) return 0;
  const auto size = static_cast<uint32_t>(length);

  // Not value-initialised: every byte is overwritten by the read below, and
  // zero-filling gigabytes first would double the cost of the load.
  std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[size]);
  if (!bytes) return 0;

  size_t received = 0;
  while (received < size) {
    const size_t want = std::min<size_t>(size - received, kReadChunk);
    const size_t got = std::fread(bytes.get() + received, 1, want, file.get());
    if (got == 0) break;
    received += got;
  }
  // A file that shrank since its length was taken, or that reads like no
  // file, must not expose bytes that never arrived.
  if (received != size) return 0;

  data_ = std::move(bytes);
  size_ = size;
  loadedFrom_ = identityOf(file.get());
  return size_;
}

void ByteBuffer::assign(std::span<const uint8_t> bytes) {
  clear();
  if (bytes.empty() || bytes.size() > std::numeric_limits<uint32_t>::max()) return;
  size_ = static_cast<uint32_t>(bytes.size());
  data_.reset(new uint8_t[size_]);
  std::memcpy(data_.get(), bytes.data(), size_);
}

std::unique_ptr<uint8_t[]> ByteBuffer::readBytes(uint32_t n) {
  if (n == 0 || n > remaining()) return nullptr;
  std::unique_ptr<uint8_t[]> field(new (std::nothrow) uint8_t[n]);
  // Out of memory: no field, and the cursor stays, as for a field that does
  // not fit.
  if (!field) return nullptr;
  std::memcpy(field.get(), readView(n).data(), n);
  return field;
}
