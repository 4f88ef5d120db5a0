#ifndef SUPPORT_STORE_BUILDER_H_
#define SUPPORT_STORE_BUILDER_H_

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "store/byte_buffer.h"
#include "store/store_format.h"

// Writes store images of either layout, for tests, examples and benchmarks,
// and damages them field by field. It encodes texts on its own (UTF-8 to
// UTF-16LE), independently of the reader it is used to check.
//
// Handles are offsets: a block is named by its offset in the index, an entry
// by its block and its position there, a record by its offset in the data
// file (what addRecord returns and entries point at). A write past the end of
// an image grows it with zero bytes.

// One index entry. `text` is UTF-8 for the current layout and raw 8-bit
// bytes for the legacy one; it is cut to what the field holds.
struct EntrySpec {
  uint32_t dataOffset = 0;
  uint32_t timestamp = 0;
  uint32_t entryNumber = 0;
  std::string text;
};

class StoreBuilder {
 public:
  explicit StoreBuilder(StoreLayout layout);

  StoreLayout layout() const { return layout_; }
  uint32_t entrySize() const;
  // Size in bytes of a block holding `entries` entries.
  uint32_t blockSize(size_t entries) const;
  // Where entry `entry` of the block at `block` starts.
  uint32_t entryOffset(uint32_t block, size_t entry) const;

  // Appends a data record holding `text` (encoded as entries are) and
  // returns its offset.
  uint32_t addRecord(std::string_view text, uint8_t flag = 0);
  // Appends a record with the length field and the text bytes as given.
  uint32_t addRawRecord(uint32_t recordLength, uint8_t flag, std::string_view textBytes);
  // The bytes of such a record, for files written piece by piece.
  static std::string rawRecordImage(uint32_t recordLength, uint8_t flag,
                                    std::string_view textBytes);
  // Appends a record of filler text so that the next record starts at
  // `offset`, which lies a record header's size or more past the data.
  void padDataTo(uint32_t offset);

  // Writes a block at `block`; its entryCount is entries.size() (at most
  // 32767: setEntryCount stores any other).
  void placeBlock(uint32_t block, uint32_t nextBlock, const std::vector<EntrySpec>& entries);
  // The same behind everything in the index so far; returns its offset.
  uint32_t appendBlock(uint32_t nextBlock, const std::vector<EntrySpec>& entries);
  // Appends entries behind the index so far with no block header before
  // them, as a lost header leaves them; returns where the first starts.
  uint32_t appendHeaderlessEntries(const std::vector<EntrySpec>& entries);
  // Lays the blocks out back to back behind the index so far, links them in
  // `chainOrder` (indexes into `blocks`) and points firstBlock at the first.
  // Returns the blocks' offsets, in the order of `blocks`.
  std::vector<uint32_t> chainBlocks(const std::vector<std::vector<EntrySpec>>& blocks,
                                    const std::vector<size_t>& chainOrder);
  // Links the blocks at `blocks` into the chain in that order: firstBlock
  // leads to the first, the last links to no other.
  void linkBlocks(const std::vector<uint32_t>& blocks);

  // What a writer may do besides: fill the bytes the format leaves open, and
  // move entries and blocks.
  // Sets an entry's reserved first byte.
  void setEntryReserved(uint32_t block, size_t entry, uint8_t value);
  // Sets the 4 + 7 reserved bytes of a block header.
  void setHeaderReserved(uint32_t block, uint8_t value);
  // Sets a record's six reserved bytes.
  void setRecordReserved(uint32_t record, uint8_t value);
  // Fills the bytes of an entry's text field behind the zero that ends its
  // text with `value`: the tail of an older text, where others pad with
  // zeros.
  void setEntryTextTail(uint32_t block, size_t entry, uint8_t value);
  // Appends `length` bytes of `value` to the index, outside any block, as a
  // writer's stray bytes or hostile ones; returns where they start.
  uint32_t appendStrayBytes(uint32_t length, uint8_t value);
  // Deletes an entry: the later ones move down, the count drops, the last
  // slot keeps a copy of the last entry.
  void deleteEntry(uint32_t block, size_t entry);
  // Copies a block to `to` and relinks the chain there; the old bytes stay.
  void moveBlock(uint32_t block, uint32_t to);

  // Damage: each overwrites one stored field and leaves the rest as it was.
  void setFirstBlock(uint32_t block);
  void setNextBlock(uint32_t block, uint32_t nextBlock);
  void setEntryCount(uint32_t block, int16_t entryCount);
  void setDataOffset(uint32_t block, size_t entry, uint32_t dataOffset);
  void setRecordLength(uint32_t record, uint32_t recordLength);
  void zeroIndexRange(uint32_t offset, uint32_t length);
  void zeroDataRange(uint32_t offset, uint32_t length);
  // Zero-fills `length` bytes from byte `byteOffset` of an entry on.
  void zeroEntryFrom(uint32_t block, size_t entry, uint32_t byteOffset, uint32_t length);
  // Cuts a file short; `size` must not be larger than it is.
  void truncateIndex(uint32_t size);
  void truncateData(uint32_t size);

  // The encoded text field of an entry, exactly as wide as the layout's.
  std::string entryTextField(std::string_view text) const;
  // The text bytes of a record, and the length field that goes with them.
  std::string recordTextBytes(std::string_view text) const;

  std::string& index() { return index_; }
  std::string& data() { return data_; }
  const std::string& index() const { return index_; }
  const std::string& data() const { return data_; }

  // Writes baseName.idx and baseName.dat for the layout into `folder`.
  void writeFiles(const std::filesystem::path& folder) const;

  static std::string baseName(StoreLayout layout);
  // Stores `value` little-endian at `offset`, growing `image` as needed: for
  // bytes no field names, such as the index header's reserved ones.
  static void putU32(std::string& image, size_t offset, uint32_t value);

 private:
  // The entries a block's header counts; none for a count of 0 or less.
  size_t storedEntries(uint32_t block) const;

  StoreLayout layout_;
  std::string index_;
  std::string data_;
};

// UTF-8 to UTF-16LE bytes, no terminator. Malformed input is not expected.
std::string utf8ToUtf16Le(std::string_view utf8);

// A buffer holding a copy of `image`, as the program would load it.
ByteBuffer bufferOf(std::string_view image);

#endif  // SUPPORT_STORE_BUILDER_H_
