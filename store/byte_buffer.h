#ifndef STORE_BYTE_BUFFER_H_
#define STORE_BYTE_BUFFER_H_

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>

#include "store/file_identity.h"
#include "store/little_endian.h"

// One whole file in memory and a read cursor.
//
// Every read is bounded: a read that does not fit in the bytes remaining
// yields 0 (readBytes and readView: no field) and leaves the cursor where it
// was. Numbers are little-endian at any offset. Invariant: cursor <= size.
class ByteBuffer {
 public:
  ByteBuffer() = default;
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;
  ByteBuffer(ByteBuffer&&) noexcept = default;
  ByteBuffer& operator=(ByteBuffer&&) noexcept = default;

  // Replaces the contents with the whole regular file at `path` and returns
  // the bytes now held. 0 means failure (missing, unreadable, not a regular
  // file, empty, 4 GiB or more, too large for memory, or cut short while
  // reading); the buffer is then empty.
  uint32_t loadFile(const std::filesystem::path& path);
  // The identity of the file the contents were loaded from; empty after a
  // failed load, after assign, or when the system cannot tell it.
  const std::optional<FileIdentity>& loadedFrom() const { return loadedFrom_; }

  // Replaces the contents with a copy of `bytes`, which must be shorter than
  // 4 GiB; for tests and in-process conversions.
  void assign(std::span<const uint8_t> bytes);

  uint8_t readU8();
  int16_t readI16();
  uint32_t readU32();
  void skip(uint32_t n);
  // Moves the cursor to `p` when p <= size; reports whether it moved.
  bool seek(uint32_t p);

  // The next n bytes as an owned copy; null when n is 0 or does not fit.
  // The bound test comes first, so a refused field takes no memory.
  std::unique_ptr<uint8_t[]> readBytes(uint32_t n);
  // The same field as readBytes, seen in place without a copy; empty when
  // readBytes would give no field. Valid until the buffer is reloaded.
  std::span<const uint8_t> readView(uint32_t n);

  uint32_t cursor() const { return cursor_; }
  uint32_t size() const { return size_; }
  uint32_t remaining() const { return size_ - cursor_; }
  const uint8_t* data() const { return data_.get(); }

 private:
  void clear();

  std::unique_ptr<uint8_t[]> data_;
  uint32_t cursor_ = 0;
  uint32_t size_ = 0;
  std::optional<FileIdentity> loadedFrom_;
};

// The reads are inline: the walk makes several for every entry.

inline uint8_t ByteBuffer::readU8() {
  if (1 > remaining()) return 0;
  return data_[cursor_++];
}

inline int16_t ByteBuffer::readI16() {
  if (2 > remaining()) return 0;
  const uint8_t* p = data_.get() + cursor_;
  cursor_ += 2;
  return loadI16Le(p);
}

inline uint32_t ByteBuffer::readU32() {
  if (4 > remaining()) return 0;
  const uint8_t* p = data_.get() + cursor_;
  cursor_ += 4;
  return loadU32Le(p);
}

inline void ByteBuffer::skip(uint32_t n) {
  if (n > remaining()) return;
  cursor_ += n;
}

inline bool ByteBuffer::seek(uint32_t p) {
  if (p > size_) return false;
  cursor_ = p;
  return true;
}

inline std::span<const uint8_t> ByteBuffer::readView(uint32_t n) {
  if (n == 0 || n > remaining()) return {};
  std::span<const uint8_t> field(data_.get() + cursor_, n);
  cursor_ += n;
  return field;
}

#endif  // STORE_BYTE_BUFFER_H_
