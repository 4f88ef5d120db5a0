#ifndef STORE_BYTE_BUFFER_H_
#define STORE_BYTE_BUFFER_H_

#include <cstdint>
#include <memory>
#include <span>
#include <string>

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
  uint32_t loadFile(const std::string& path);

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
};

#endif  // STORE_BYTE_BUFFER_H_
