#ifndef RECOVER_STORE_VIEW_H_
#define RECOVER_STORE_VIEW_H_

#include <cstdint>
#include <span>

#include "store/little_endian.h"
#include "store/message_row.h"
#include "store/store_format.h"

// How a text field is made, as the decoders read it: the text ends at the
// first zero unit (byte in the 8-bit layout).
struct TextShape {
  bool wellFormed = true;  // no unpaired surrogate
  bool empty = false;      // the field starts with its end
  bool padded = true;      // nothing but zero bytes after the text's end
  bool filled = true;      // the text ends with the field, not before
  uint32_t controls = 0;   // bit c set for each control character c in the text
};

// Asks the processor to fetch the memory at `p` ahead of its reading, where
// the compiler can say so; a no-op elsewhere.
inline void prefetchMemory(const void* p) {
#if defined(__GNUC__)
  __builtin_prefetch(p);
#else
  (void)p;
#endif
}

// Where a record lies in the data file, and whether it fits there.
struct RecordPlace {
  enum class Fit { Whole, PastData, CutShort } fit = Fit::PastData;
  uint32_t offset = 0;
  uint32_t textLength = 0;
};

// The two images a scan reads, seen through the layout: an entry's fields by
// the entry's offset in the index, a block header's by its offset, a
// record's by its dataOffset. Callers check that an entry or header lies
// inside the index (fitsEntry, fitsHeader); records are checked here.
class StoreView {
 public:
  // A record's text is judged on at most this many bytes: enough to tell
  // text from other bytes, and it bounds the work one entry can cause.
  static constexpr uint32_t kTextCheckLimit = 64 * 1024;

  StoreView(std::span<const uint8_t> index, std::span<const uint8_t> data, StoreLayout layout)
      : index_(index), data_(data), layout_(layout), entrySize_(::entrySize(layout)) {}

  StoreLayout layout() const { return layout_; }
  uint32_t entrySize() const { return entrySize_; }
  std::span<const uint8_t> index() const { return index_; }
  std::span<const uint8_t> data() const { return data_; }
  uint32_t indexSize() const { return static_cast<uint32_t>(index_.size()); }

  bool fitsEntry(uint64_t at) const { return at + entrySize_ <= index_.size(); }
  bool fitsHeader(uint64_t at) const { return at + kBlockHeaderSize <= index_.size(); }
  // `length` bytes at `at` lie in the index and are all zero.
  bool zeroBytes(uint64_t at, uint64_t length) const;
  // Where the zero bytes of the index from `at` on end: `at` itself where
  // that byte is not zero.
  uint64_t zerosEnd(uint64_t at) const;
  // The slot of an entry at `at` holds zero bytes only.
  bool zeroSlot(uint64_t at) const { return zeroBytes(at, entrySize_); }

  uint8_t reservedByte(uint32_t at) const { return index_[at]; }
  uint32_t dataOffset(uint32_t at) const { return u32(at + kDataOffsetOffset); }
  uint32_t timestamp(uint32_t at) const { return u32(at + kTimestampOffset); }
  uint32_t entryNumber(uint32_t at) const { return u32(at + kEntryNumberOffset); }
  std::span<const uint8_t> entryField(uint32_t at) const {
    return index_.subspan(at + kEntryFixedSize, entryTextSize(layout_));
  }
  uint32_t nextBlock(uint32_t header) const { return u32(header + kNextBlockOffset); }
  // Where the block of the header at `header` ends by its count.
  uint64_t blockEndOf(uint32_t header) const {
    return uint64_t{header} + kBlockHeaderSize +
           static_cast<uint64_t>(entryCount(header)) * entrySize_;
  }
  int16_t entryCount(uint32_t header) const {
    return loadI16Le(index_.data() + header + kEntryCountOffset);
  }

  RecordPlace recordPlace(uint32_t dataOffset) const;
  // Asks the processor to fetch the record at `dataOffset` ahead of its
  // reading: records lie anywhere in a large data file, and a scan that
  // reads entry after entry would wait for each.
  void prefetchRecord(uint32_t dataOffset) const {
    if (dataOffset < data_.size()) prefetchMemory(data_.data() + dataOffset);
  }
  // The same for the bytes at `at` in the index, which a link names.
  void prefetchIndex(uint32_t at) const {
    if (at < index_.size()) prefetchMemory(index_.data() + at);
  }
  // The record's first six bytes, which the format leaves open, are zero.
  bool recordReservedZero(const RecordPlace& place) const;
  // The text of a whole record, up to kTextCheckLimit bytes.
  std::span<const uint8_t> recordTextToCheck(const RecordPlace& place) const;
  TextShape textShape(std::span<const uint8_t> field) const;

  // The entry at `at` joined with its whole record, as the export would
  // write it; its fields point into the images.
  StoredRow storedRow(uint32_t at, const RecordPlace& place) const;

 private:
  uint32_t u32(uint32_t at) const { return loadU32Le(index_.data() + at); }

  std::span<const uint8_t> index_;
  std::span<const uint8_t> data_;
  StoreLayout layout_;
  uint32_t entrySize_;
};

#endif  // RECOVER_STORE_VIEW_H_
