#ifndef SUPPORT_STORE_BUILDER_H_
#define SUPPORT_STORE_BUILDER_H_

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "store/store_format.h"

// Writes store images of either layout, for tests, examples and benchmarks.
// It encodes texts on its own (UTF-8 to UTF-16LE), independently of the
// reader it is used to check.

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

  // Appends a data record holding `text` (encoded as entries are) and
  // returns its offset.
  uint32_t addRecord(std::string_view text, uint8_t flag = 0);
  // Appends a record with the length field and the text bytes as given.
  uint32_t addRawRecord(uint32_t recordLength, uint8_t flag, std::string_view textBytes);

  // Writes a block at `offset` of the index, growing it as needed. The
  // stored entryCount is entries.size() unless `entryCount` overrides it.
  void placeBlock(uint32_t offset, uint32_t nextBlock, const std::vector<EntrySpec>& entries);
  void placeBlock(uint32_t offset, uint32_t nextBlock, const std::vector<EntrySpec>& entries,
                  int16_t entryCount);
  void setFirstBlock(uint32_t offset) { putU32(index_, kFirstBlockOffset, offset); }
  // Size in bytes of a block holding `entries` entries.
  uint32_t blockSize(size_t entries) const;

  // Lays the blocks out back to back behind the header, links them in
  // `chainOrder` (indexes into `blocks`) and points firstBlock at the first.
  void chainBlocks(const std::vector<std::vector<EntrySpec>>& blocks,
                   const std::vector<size_t>& chainOrder);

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
  static void putU32(std::string& image, size_t offset, uint32_t value);
  static void putI16(std::string& image, size_t offset, int16_t value);

 private:
  StoreLayout layout_;
  std::string index_;
  std::string data_;
};

// UTF-8 to UTF-16LE bytes, no terminator. Malformed input is not expected.
std::string utf8ToUtf16Le(std::string_view utf8);

#endif  // SUPPORT_STORE_BUILDER_H_
