/*
 * Assembles the index and the data file of a store as two byte strings in memory, then edits them
 * in place or writes them out. Records are appended to the data image, and their offsets go into
 * entries that are laid out in blocks and linked from the index header. Nearly every edit works
 * from a block's or record's offset through the same size arithmetic, so the layout's widths enter
 * in few places. Deleting entries and moving blocks read the stored counts and links back, so
 * those must still be intact when they run.
 */
#include "support/store_builder.h"

#include <algorithm>
#include <fstream>
#include <span>
#include <stdexcept>

#include "store/little_endian.h"

namespace {

// Throws when the four bytes do not all lie in the image, so a walk over cut or misdirected links
// ends in an exception, not in a read past the string.
uint32_t loadU32(const std::string& image, size_t at) {
  if (image.size() < at + 4) throw std::invalid_argument("no such field");
  return loadU32Le(reinterpret_cast<const uint8_t*>(image.data()) + at);
}

// Stores the two's complement bits, low byte first, so a negative count can be planted: -1 becomes
// FF FF.
void putI16(std::string& image, size_t offset, int16_t value) {
  if (image.size() < offset + 2) image.resize(offset + 2, '\0');
  const auto bits = static_cast<uint16_t>(value);
  image[offset] = static_cast<char>(bits & 0xFF);
  image[offset + 1] = static_cast<char>(bits >> 8);
}

void truncateImage(std::string& image, uint32_t size) {
  if (size > image.size()) throw std::invalid_argument("truncation cannot grow a file");
  image.resize(size);
}

}  // namespace

// The lead byte alone sets the sequence length, and a sequence cut off by the end of the text is
// decoded from the bytes there are. Nothing is validated, so the input has to be well-formed.
std::string utf8ToUtf16Le(std::string_view utf8) {
  std::string out;
  auto putUnit = [&out](uint32_t unit) {
    out.push_back(static_cast<char>(unit & 0xFF));
    out.push_back(static_cast<char>(unit >> 8));
  };
  for (size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<uint8_t>(utf8[i]);
    const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    uint32_t cp = length == 1   ? lead
                  : length == 2 ? lead & 0x1Fu
                  : length == 3 ? lead & 0x0Fu
                                : lead & 0x07u;
    for (size_t k = 1; k < length && i + k < utf8.size(); ++k) {
      cp = (cp << 6) | (static_cast<uint8_t>(utf8[i + k]) & 0x3Fu);
    }
    i += length;
    // Code points past the 16-bit range become a surrogate pair: U+1F389 leaves 0xF389, whose
    // upper bits give D83C and whose lower ten give DF89.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      putUnit(0xD800 + (cp >> 10));
      putUnit(0xDC00 + (cp & 0x3FF));
    } else {
      putUnit(cp);
    }
  }
  return out;
}

ByteBuffer bufferOf(std::string_view image) {
  ByteBuffer buffer;
  buffer.assign(std::span(reinterpret_cast<const uint8_t*>(image.data()), image.size()));
  return buffer;
}

// The zeroed index header already says firstBlock 0, the value that stands for an empty chain.
StoreBuilder::StoreBuilder(StoreLayout layout) : layout_(layout), index_(kIndexHeaderSize, '\0') {}

std::string StoreBuilder::baseName(StoreLayout layout) {
  return layout == StoreLayout::Current ? "zandrel5" : "zandrel";
}

// The leading :: reaches the free function; without it the member would hide that name.
uint32_t StoreBuilder::entrySize() const { return ::entrySize(layout_); }

uint32_t StoreBuilder::blockSize(size_t entries) const {
  return kBlockHeaderSize + static_cast<uint32_t>(entries) * entrySize();
}

// A block of `entry` entries ends exactly where entry number `entry` starts. Passing the entry
// count therefore gives the end of the block, which deleteEntry relies on.
uint32_t StoreBuilder::entryOffset(uint32_t block, size_t entry) const {
  return block + blockSize(entry);
}

void StoreBuilder::putU32(std::string& image, size_t offset, uint32_t value) {
  if (image.size() < offset + 4) image.resize(offset + 4, '\0');
  for (size_t i = 0; i < 4; ++i) image[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// The resize both pads and cuts. A text that fills the field gets no terminating zero, and the cut
// counts bytes, so it can fall inside a character.
std::string StoreBuilder::entryTextField(std::string_view text) const {
  std::string field = layout_ == StoreLayout::Current ? utf8ToUtf16Le(text) : std::string(text);
  field.resize(entryTextSize(layout_), '\0');
  return field;
}

std::string StoreBuilder::recordTextBytes(std::string_view text) const {
  return layout_ == StoreLayout::Current ? utf8ToUtf16Le(text) : std::string(text);
}

// The length is stored as given and not compared with the text, so a record can claim more or less
// than it holds.
std::string StoreBuilder::rawRecordImage(uint32_t recordLength, uint8_t flag,
                                         std::string_view textBytes) {
  std::string record(kRecordHeaderSize, '\0');
  putU32(record, kRecordLengthOffset, recordLength);
  record[kRecordFlagOffset] = static_cast<char>(flag);
  record.append(textBytes);
  return record;
}

uint32_t StoreBuilder::addRawRecord(uint32_t recordLength, uint8_t flag,
                                    std::string_view textBytes) {
  const auto offset = static_cast<uint32_t>(data_.size());
  data_ += rawRecordImage(recordLength, flag, textBytes);
  return offset;
}

// For "hi" the length field holds 4 in the current layout (two UTF-16 units) and 3 in the legacy
// one (two bytes and the extra one).
uint32_t StoreBuilder::addRecord(std::string_view text, uint8_t flag) {
  const std::string bytes = recordTextBytes(text);
  // Legacy lengths count one byte more than the text they announce.
  const auto length =
      static_cast<uint32_t>(bytes.size()) + (layout_ == StoreLayout::Legacy ? 1u : 0u);
  return addRawRecord(length, flag, bytes);
}

// Overwrites whatever lies at `block`, but leaves the header's reserved bytes as they were. The
// index is grown to the block's end first, because the writes to the entries index into the string
// directly.
void StoreBuilder::placeBlock(uint32_t block, uint32_t nextBlock,
                              const std::vector<EntrySpec>& entries) {
  if (entries.size() > 32767) throw std::invalid_argument("a block holds at most 32767 entries");
  const size_t end = block + size_t{blockSize(entries.size())};
  if (index_.size() < end) index_.resize(end, '\0');
  setNextBlock(block, nextBlock);
  setEntryCount(block, static_cast<int16_t>(entries.size()));
  for (size_t i = 0; i < entries.size(); ++i) {
    const uint32_t at = entryOffset(block, i);
    // Clears the reserved first byte, which may hold older data when the block is placed over
    // existing bytes.
    index_[at] = '\0';
    putU32(index_, at + kDataOffsetOffset, entries[i].dataOffset);
    putU32(index_, at + kTimestampOffset, entries[i].timestamp);
    putU32(index_, at + kEntryNumberOffset, entries[i].entryNumber);
    index_.replace(at + kEntryFixedSize, entryTextSize(layout_), entryTextField(entries[i].text));
  }
}

uint32_t StoreBuilder::appendBlock(uint32_t nextBlock, const std::vector<EntrySpec>& entries) {
  const auto block = static_cast<uint32_t>(index_.size());
  placeBlock(block, nextBlock, entries);
  return block;
}

uint32_t StoreBuilder::appendHeaderlessEntries(const std::vector<EntrySpec>& entries) {
  // Laid out as a block, whose header is then taken away.
  const auto first = static_cast<uint32_t>(index_.size());
  for (size_t done = 0; done < entries.size();) {
    const size_t count = std::min<size_t>(entries.size() - done, 32767);
    // The temporary header is laid over the last bytes of the index, so that the first entry
    // starts exactly at the old end. Those bytes are saved and put back afterwards; from the
    // second round on they belong to the entry written just before. 40,000 entries take two
    // rounds, of 32,767 and 7,233.
    const auto at = static_cast<uint32_t>(index_.size()) - kBlockHeaderSize;
    const std::string behind = index_.substr(at, kBlockHeaderSize);
    placeBlock(at, 0,
               {entries.begin() + static_cast<std::ptrdiff_t>(done),
                entries.begin() + static_cast<std::ptrdiff_t>(done + count)});
    index_.replace(at, kBlockHeaderSize, behind);
    done += count;
  }
  return first;
}

std::vector<uint32_t> StoreBuilder::chainBlocks(const std::vector<std::vector<EntrySpec>>& blocks,
                                                const std::vector<size_t>& chainOrder) {
  std::vector<uint32_t> offsets;
  // All offsets are worked out before anything is written, since a block may link to one that lies
  // further back in the file. With the order {2, 0, 3, 1}, block 2 is written first and the index
  // grows over the room for 0 and 1. A block that `chainOrder` leaves out gets its offset but is
  // not written.
  auto at = static_cast<uint32_t>(index_.size());
  for (const auto& block : blocks) {
    offsets.push_back(at);
    at += blockSize(block.size());
  }
  for (size_t i = 0; i < chainOrder.size(); ++i) {
    const size_t b = chainOrder[i];
    const uint32_t next = i + 1 < chainOrder.size() ? offsets[chainOrder[i + 1]] : 0;
    placeBlock(offsets[b], next, blocks[b]);
  }
  setFirstBlock(chainOrder.empty() ? 0 : offsets[chainOrder.front()]);
  return offsets;
}

void StoreBuilder::linkBlocks(const std::vector<uint32_t>& blocks) {
  setFirstBlock(blocks.empty() ? 0 : blocks.front());
  for (size_t i = 0; i < blocks.size(); ++i) {
    setNextBlock(blocks[i], i + 1 < blocks.size() ? blocks[i + 1] : 0);
  }
}

void StoreBuilder::setFirstBlock(uint32_t block) { putU32(index_, kFirstBlockOffset, block); }

void StoreBuilder::setNextBlock(uint32_t block, uint32_t nextBlock) {
  putU32(index_, block + size_t{kNextBlockOffset}, nextBlock);
}

void StoreBuilder::setEntryCount(uint32_t block, int16_t entryCount) {
  putI16(index_, block + size_t{kEntryCountOffset}, entryCount);
}

void StoreBuilder::setDataOffset(uint32_t block, size_t entry, uint32_t dataOffset) {
  putU32(index_, entryOffset(block, entry) + size_t{kDataOffsetOffset}, dataOffset);
}

void StoreBuilder::setRecordLength(uint32_t record, uint32_t recordLength) {
  putU32(data_, record + size_t{kRecordLengthOffset}, recordLength);
}

void StoreBuilder::zeroIndexRange(uint32_t offset, uint32_t length) {
  const size_t end = size_t{offset} + length;
  // Growing first matters: replace() clips the range it removes to the end of the string but still
  // inserts `length` zeros.
  if (index_.size() < end) index_.resize(end, '\0');
  index_.replace(offset, length, length, '\0');
}

void StoreBuilder::zeroDataRange(uint32_t offset, uint32_t length) {
  const size_t end = size_t{offset} + length;
  if (data_.size() < end) data_.resize(end, '\0');
  data_.replace(offset, length, length, '\0');
}

// `length` is not limited to the entry, so a long run goes on into the entries behind it.
void StoreBuilder::zeroEntryFrom(uint32_t block, size_t entry, uint32_t byteOffset,
                                 uint32_t length) {
  zeroIndexRange(entryOffset(block, entry) + byteOffset, length);
}

size_t StoreBuilder::storedEntries(uint32_t block) const {
  // Four bytes are read, but the cast keeps the low two, which are the count; the rest are
  // reserved header bytes. A stored FF FF reads as -1 and counts as no entries.
  const auto count = static_cast<int16_t>(loadU32(index_, block + size_t{kEntryCountOffset}));
  return count > 0 ? static_cast<size_t>(count) : 0;
}

// Here at() throws for an offset past the index, where the other setters would grow it.
void StoreBuilder::setEntryReserved(uint32_t block, size_t entry, uint8_t value) {
  index_.at(entryOffset(block, entry)) = static_cast<char>(value);
}

void StoreBuilder::setHeaderReserved(uint32_t block, uint8_t value) {
  // The two fills go around the stored fields: four bytes behind nextBlock, seven behind
  // entryCount. Each replaces as many bytes as it writes, so nothing behind them shifts.
  index_.replace(block + size_t{kNextBlockOffset} + 4, 4, 4, static_cast<char>(value));
  index_.replace(block + size_t{kEntryCountOffset} + 2, 7, 7, static_cast<char>(value));
}

void StoreBuilder::setRecordReserved(uint32_t record, uint8_t value) {
  data_.replace(record, kRecordLengthOffset, kRecordLengthOffset, static_cast<char>(value));
}

void StoreBuilder::setEntryTextTail(uint32_t block, size_t entry, uint8_t value) {
  const size_t field = entryOffset(block, entry) + size_t{kEntryFixedSize};
  const size_t unit = layout_ == StoreLayout::Current ? 2 : 1;
  const size_t size = entryTextSize(layout_);
  // The search goes by whole units, because a letter such as "h" in UTF-16LE has a zero high byte
  // that must not pass for the end. For "hi" the fill starts at byte 6 of the field in the current
  // layout and at byte 3 in the legacy one.
  const auto zeroUnit = [&](size_t at) {
    return std::all_of(index_.begin() + static_cast<std::ptrdiff_t>(field + at),
                       index_.begin() + static_cast<std::ptrdiff_t>(field + at + unit),
                       [](char byte) { return byte == 0; });
  };
  size_t tail = 0;
  while (tail + unit <= size && !zeroUnit(tail)) tail += unit;
  // Behind the text's zero unit; a text that fills its field leaves only
  // the bytes no unit fits in.
  if (tail + unit <= size) tail += unit;
  for (; tail < size; ++tail) index_.at(field + tail) = static_cast<char>(value);
}

uint32_t StoreBuilder::appendStrayBytes(uint32_t length, uint8_t value) {
  const auto at = static_cast<uint32_t>(index_.size());
  index_.append(length, static_cast<char>(value));
  return at;
}

void StoreBuilder::deleteEntry(uint32_t block, size_t entry) {
  const size_t count = storedEntries(block);
  if (entry >= count) throw std::invalid_argument("no such entry");
  const size_t from = entryOffset(block, entry + 1);
  const size_t end = entryOffset(block, count);
  // Of five entries, deleting number 1 copies 2 to 4 down to 1 to 3, and slot 4 keeps its old
  // bytes outside the new count. For the last entry nothing is copied and only the count drops.
  index_.replace(entryOffset(block, entry), end - from, index_.substr(from, end - from));
  setEntryCount(block, static_cast<int16_t>(count - 1));
}

void StoreBuilder::moveBlock(uint32_t block, uint32_t to) {
  const size_t count = storedEntries(block);
  // The copy carries the block's own nextBlock along, so only the link leading to it has to
  // change. It is made before that link is looked up, so the place at `to` must not cover the
  // index header or another block of the chain.
  const std::string bytes = index_.substr(block, blockSize(count));
  if (index_.size() < to + bytes.size()) index_.resize(to + bytes.size(), '\0');
  index_.replace(to, bytes.size(), bytes);
  if (loadU32(index_, kFirstBlockOffset) == block) {
    setFirstBlock(to);
    return;
  }
  // The block whose link leads to it, as the export follows the chain.
  std::vector<uint32_t> seen;
  // The offsets already seen end the walk on a chain that loops, which then throws like a chain
  // that never reaches the block.
  for (uint32_t at = loadU32(index_, kFirstBlockOffset); at != 0 && at < index_.size();) {
    if (std::find(seen.begin(), seen.end(), at) != seen.end()) break;
    seen.push_back(at);
    const uint32_t next = loadU32(index_, at + size_t{kNextBlockOffset});
    if (next == block) {
      setNextBlock(at, to);
      return;
    }
    at = next;
  }
  throw std::invalid_argument("no link leads to the block");
}

void StoreBuilder::padDataTo(uint32_t offset) {
  const auto used = static_cast<uint32_t>(data_.size()) + kRecordHeaderSize;
  // The filler record needs at least its own header; when `offset` equals `used` it is a header
  // with no text.
  if (offset < used) throw std::invalid_argument("the data file is past that offset");
  const std::string filler(offset - used, 'x');
  // Legacy lengths count one byte more than the text.
  addRawRecord(offset - used + (layout_ == StoreLayout::Legacy ? 1u : 0u), 0, filler);
}

void StoreBuilder::truncateIndex(uint32_t size) { truncateImage(index_, size); }

void StoreBuilder::truncateData(uint32_t size) { truncateImage(data_, size); }

void StoreBuilder::writeFiles(const std::filesystem::path& folder) const {
  const std::string base = baseName(layout_);
  // The pairs point at the images, so no image is copied. The folder has to exist already, and if
  // the .dat file fails the .idx file is left behind.
  for (const auto& [name, image] :
       {std::pair{base + ".idx", &index_}, std::pair{base + ".dat", &data_}}) {
    std::ofstream file(folder / name, std::ios::binary | std::ios::trunc);
    file.write(image->data(), static_cast<std::streamsize>(image->size()));
    if (!file) throw std::runtime_error("cannot write " + (folder / name).string());
  }
}
