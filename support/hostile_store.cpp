#include "support/hostile_store.h"

#include <algorithm>
#include <fstream>
#include <numeric>
#include <stdexcept>
#include <string>

#include "store/store_format.h"

StoreFiles filesOf(const StoreBuilder& store) {
  return {store.layout(), store.index(), store.data().size(), {{0, store.data()}}};
}

void writeStoreFiles(const StoreFiles& files, const std::filesystem::path& folder) {
  const std::string base = StoreBuilder::baseName(files.layout);
  const std::filesystem::path index = folder / (base + ".idx");
  const std::filesystem::path data = folder / (base + ".dat");
  {
    std::ofstream out(index, std::ios::binary | std::ios::trunc);
    out.write(files.index.data(), static_cast<std::streamsize>(files.index.size()));
    std::ofstream pieces(data, std::ios::binary | std::ios::trunc);
    for (const auto& [offset, bytes] : files.dataPieces) {
      pieces.seekp(static_cast<std::streamoff>(offset));
      pieces.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    if (!out || !pieces) throw std::runtime_error("cannot write the store in " + folder.string());
  }
  std::filesystem::resize_file(data, files.dataSize);
}

namespace {

constexpr uint64_t kMiB = uint64_t{1} << 20;

StoreBuilder storeWithOneRecord(StoreLayout layout) {
  StoreBuilder store(layout);
  store.addRecord("hi", 9);
  return store;
}

}  // namespace

StoreFiles blockLinkingToItself(StoreLayout layout) {
  StoreBuilder store = storeWithOneRecord(layout);
  const uint32_t block = store.chainBlocks({std::vector<EntrySpec>(4)}, {0})[0];
  store.setNextBlock(block, block);
  store.setEntryCount(block, 32767);
  return filesOf(store);
}

StoreFiles chainLoopingBackHalfway(StoreLayout layout) {
  StoreBuilder store = storeWithOneRecord(layout);
  std::vector<size_t> fileOrder(kLoopingChainBlocks);
  std::iota(fileOrder.begin(), fileOrder.end(), size_t{0});
  const std::vector<uint32_t> blocks =
      store.chainBlocks(std::vector(kLoopingChainBlocks, std::vector<EntrySpec>(1)), fileOrder);
  store.setNextBlock(blocks.back(), blocks[kLoopingChainBlocks / 2]);
  return filesOf(store);
}

StoreFiles shortBlocksWithoutRecords(StoreLayout layout) {
  StoreBuilder store = storeWithOneRecord(layout);
  // Texts whose units read as offsets far past the one record: no entry
  // and no other reading of them reaches a record.
  const std::vector<EntrySpec> entries(kShortBlockEntries, EntrySpec{0x7FFFFF00, 0, 0, "ACEE"});
  std::vector<size_t> fileOrder(kShortBlocks);
  std::iota(fileOrder.begin(), fileOrder.end(), size_t{0});
  store.chainBlocks(std::vector(kShortBlocks, entries), fileOrder);
  return filesOf(store);
}

StoreFiles overlappingBlocksOf32767(StoreLayout layout) {
  StoreBuilder store = storeWithOneRecord(layout);
  for (uint32_t b = 0; b < kOverlappingBlocks; ++b) {
    const uint32_t block = kIndexHeaderSize + 40 * b;
    store.placeBlock(block, b + 1 < kOverlappingBlocks ? block + 40 : 0, {});
    store.setEntryCount(block, 32767);
  }
  store.setFirstBlock(kIndexHeaderSize);
  store.zeroIndexRange(kIndexHeaderSize + kOverlappingBlocks * 40, 100);
  return filesOf(store);
}

StoreFiles recordsClaiming4294967295Bytes(StoreLayout layout) {
  constexpr uint64_t kDataSize = 256 * kMiB;
  StoreBuilder store(layout);
  std::vector<EntrySpec> entries(32767);
  for (size_t e = 0; e < entries.size(); ++e) {
    entries[e].dataOffset = static_cast<uint32_t>((e % 256) * kMiB);
  }
  store.chainBlocks({entries}, {0});
  StoreFiles files{layout, store.index(), kDataSize, {}};
  for (uint64_t at = 0; at < kDataSize; at += kMiB) {
    const bool zero = layout == StoreLayout::Legacy && (at / kMiB) % 2 == 1;
    files.dataPieces.emplace_back(at, StoreBuilder::rawRecordImage(zero ? 0 : 0xFFFFFFFF, 9, ""));
  }
  return files;
}

StoreFiles lastRecordOf3GiB(StoreLayout layout) {
  constexpr uint64_t kDataSize = 3072 * kMiB;
  const auto farEnd = static_cast<uint32_t>(kDataSize - 64);
  StoreBuilder store(layout);
  store.chainBlocks({{{farEnd, 0, 1, "last"}}}, {0});
  const std::string text = store.recordTextBytes("far end");
  const auto length =
      static_cast<uint32_t>(text.size()) + (layout == StoreLayout::Legacy ? 1u : 0u);
  return {
      layout, store.index(), kDataSize, {{farEnd, StoreBuilder::rawRecordImage(length, 5, text)}}};
}

const std::vector<RobustnessStore>& robustnessStores() {
  static const std::vector<RobustnessStore> stores = {
      {"a block that links to itself, claiming 32,767 entries", 32767, blockLinkingToItself},
      {"100,000 one-entry blocks, the last linking back to the middle one", kLoopingChainBlocks,
       chainLoopingBackHalfway},
      {"32 overlapping blocks that all claim 32,767 entries", kOverlappingBlocks * 32767,
       overlappingBlocksOf32767},
      {"20,000 blocks of 8 entries back to back, no record reached",
       kShortBlocks * kShortBlockEntries, shortBlocksWithoutRecords},
      {"records claiming 4,294,967,295 bytes in 256 MiB of data", 32767,
       recordsClaiming4294967295Bytes},
      {"a 3 GiB data file whose last record the one entry reads", 1, lastRecordOf3GiB, false},
  };
  return stores;
}

namespace {

// Four bytes of 0x01 read as this dataOffset, from any phase.
constexpr uint32_t kOnesOffset = 0x01010101;
// A long record, as long as a scan may read of one: the recovery reads a
// record's text up to 64 KiB.
constexpr size_t kLongRecordCharacters = 40000;

// A short chain whose entries keep none of the habits a scan may count on
// (reserved byte set, text not padded), each on a record of its own at the
// start of the data file.
uint32_t addShortChain(StoreBuilder& store) {
  std::vector<EntrySpec> entries;
  for (size_t e = 0; e < kCraftedChainEntries; ++e) {
    const uint32_t record = store.addRecord("message " + std::to_string(e), 1);
    entries.push_back({record, 1000000000 + static_cast<uint32_t>(e) * 60,
                       static_cast<uint32_t>(e + 1), "sender " + std::to_string(e)});
  }
  const uint32_t block = store.chainBlocks({entries}, {0})[0];
  for (size_t e = 0; e < kCraftedChainEntries; ++e) {
    store.setEntryReserved(block, e, 0x5A);
    store.setEntryTextTail(block, e, 0x5A);
  }
  return block;
}

// The record every run of 0x01 bytes leads to, at the offset they read as.
void addLongRecordAtOnes(StoreBuilder& store) {
  store.padDataTo(kOnesOffset);
  store.addRecord(std::string(kLongRecordCharacters, 'a'), 2);
}

// Runs of `run` bytes of 0x01, each followed by `gap` zero bytes, to
// `indexBytes`.
void appendRunsOfOnes(StoreBuilder& store, uint32_t indexBytes, uint32_t run, uint32_t gap) {
  while (store.index().size() < indexBytes) {
    store.appendStrayBytes(run, 0x01);
    if (gap > 0) store.appendStrayBytes(gap, 0x00);
  }
}

StoreBuilder onesBetweenZeros(StoreLayout layout, uint32_t indexBytes) {
  StoreBuilder store(layout);
  addShortChain(store);
  addLongRecordAtOnes(store);
  appendRunsOfOnes(store, indexBytes, 900, 64);
  return store;
}

StoreBuilder onesAlone(StoreLayout layout, uint32_t indexBytes) {
  StoreBuilder store(layout);
  addShortChain(store);
  addLongRecordAtOnes(store);
  appendRunsOfOnes(store, indexBytes, indexBytes, 0);
  return store;
}

// Headerless entries, each leading to a different place inside one text of
// 0x01 bytes: read there, every one is a long record of its own (its length
// read from the text), which a verdict kept by the record's offset does not
// spare.
StoreBuilder entriesIntoOneText(StoreLayout layout, uint32_t indexBytes) {
  StoreBuilder store(layout);
  addShortChain(store);
  const uint32_t size = store.entrySize();
  const size_t count =
      indexBytes > store.index().size() ? (indexBytes - store.index().size() + size - 1) / size : 0;
  constexpr uint32_t kStep = 7;
  const uint32_t text = static_cast<uint32_t>(store.data().size()) + kRecordHeaderSize;
  std::vector<EntrySpec> entries;
  for (size_t e = 0; e < count; ++e) {
    entries.push_back(
        {text + static_cast<uint32_t>(e) * kStep, 2000000000, static_cast<uint32_t>(e + 1), "x"});
  }
  // Each read record's length is the text's four bytes 0x01010101.
  const size_t textBytes = size_t{kOnesOffset} + count * kStep + 64;
  store.addRawRecord(static_cast<uint32_t>(textBytes), 3, std::string(textBytes, '\x01'));
  store.appendHeaderlessEntries(entries);
  return store;
}

// A block of one entry followed by headerless entries, each on a record of
// its own, whose texts end in the bytes of a block header that counts one
// entry: every entry reads as a block of one behind the one before, so that
// a scan that measures the run of entries again from each block it takes
// reads it to its end each time.
StoreBuilder blocksOfOneEntry(StoreLayout layout, uint32_t indexBytes) {
  StoreBuilder store(layout);
  addShortChain(store);
  const uint32_t size = store.entrySize();
  // The header before an entry is the last 17 bytes of the entry before:
  // its count, 8 bytes in, falls in that entry's text field, this many
  // bytes from the field's start.
  const uint32_t countInText = size - kBlockHeaderSize + kEntryCountOffset - kEntryFixedSize;
  const uint32_t unit = layout == StoreLayout::Current ? 2 : 1;
  // 'a's up to the count, which reads 1: U+0001 and the zero that ends
  // the text.
  const std::string text = std::string(countInText / unit, 'a') + "\x01";
  std::vector<EntrySpec> entries;
  for (uint32_t e = 0; store.index().size() + uint64_t{e} * size < indexBytes; ++e) {
    const uint32_t record = store.addRecord("message " + std::to_string(e), 4);
    entries.push_back({record, 1500000000 + e, e + 1, text});
  }
  // Away from the chain's block, the first behind a header of its own.
  store.appendStrayBytes(100, 0x5A);
  store.appendBlock(0, {entries.front()});
  store.appendHeaderlessEntries({entries.begin() + 1, entries.end()});
  return store;
}

// The chain's block links to a block header of zero bytes only (zeroed
// damage took it); behind it a quarter of the index of zero bytes, then
// entries whose records lie past the data file, each followed by a slot of
// zero bytes: in the zeroed header's step each of them may continue that
// block across zero bytes, so that a scan that reads the zero bytes again
// for each reads them as often as there are entries.
StoreBuilder entriesBehindAZeroedHeader(StoreLayout layout, uint32_t indexBytes) {
  StoreBuilder store(layout);
  const uint32_t chain = addShortChain(store);
  const uint32_t size = store.entrySize();
  const uint32_t zeroed = store.appendBlock(0, {});
  store.zeroIndexRange(zeroed, kBlockHeaderSize);
  store.setNextBlock(chain, zeroed);
  store.index().append(indexBytes / 4 / size * size, '\0');
  const EntrySpec pastData{0x7FFFFFFF, 1500000000, 1, "x"};
  while (store.index().size() < indexBytes) {
    store.appendHeaderlessEntries({pastData});
    store.index().append(size, '\0');
  }
  return store;
}

// How many entries of `store`'s layout fill the index from where it ends to
// `indexBytes`, the last reaching a little past it.
size_t entriesUpTo(const StoreBuilder& store, uint32_t indexBytes) {
  const size_t size = store.entrySize();
  return indexBytes > store.index().size() ? (indexBytes - store.index().size() + size - 1) / size
                                           : 0;
}

// Writes `entryCount` where the count of a block header over the last 17
// bytes of each of `count` entries from `first` on lies: a header that leads
// the entry behind, in the entries' own step.
void countInEntryTails(StoreBuilder& store, uint32_t first, size_t count, int16_t entryCount) {
  const uint32_t size = store.entrySize();
  const auto units = static_cast<uint16_t>(entryCount);
  for (size_t e = 0; e < count; ++e) {
    const size_t at = first + (e + 1) * size - kBlockHeaderSize + kEntryCountOffset;
    store.index()[at] = static_cast<char>(units & 0xFF);
    store.index()[at + 1] = static_cast<char>(units >> 8);
  }
}

// Headerless entries on the data file's first record, the last 17 bytes of
// each a header that links nowhere and counts half of them (32,767 at
// most); read from its start, each entry is a header counting one (its
// timestamp's high byte 1, its entry number's low byte 0). So every entry
// leads a block of well-formed entries on a whole record whose count ends
// at a plausible header, and only once all of them are read does it show
// that no record of their own bears them out: a scan that weighs each such
// block whole reads half the index again at every entry.
StoreBuilder entriesLeadingHalfOfThemOnTheFirstRecord(StoreLayout layout, uint32_t indexBytes) {
  StoreBuilder store(layout);
  addShortChain(store);
  const size_t count = entriesUpTo(store, indexBytes);
  // The header's link lies in the text's padding (in the legacy layout in
  // its first bytes, so the text is empty there).
  const std::string text = layout == StoreLayout::Current ? "A" : "";
  const uint32_t first =
      store.appendHeaderlessEntries(std::vector(count, EntrySpec{0, 0x01000007, 256, text}));
  countInEntryTails(store, first, count, static_cast<int16_t>(std::min<size_t>(count / 2, 32767)));
  return store;
}

// Records besides the overlapping pair below: fewer, with the pair, than
// the 64 a scan compares at once, so that each is compared with them all.
constexpr size_t kOtherRecords = 60;

// Headerless entries whose records lie apart but for one pair: every
// `period`th entry is on a record whose text holds another record, the
// entry half a period on is on that inner one, and the entries between go
// round kOtherRecords others. `period` is half the entries (32,767 at most),
// and the 17th character of each entry's text (in the legacy layout its 8th
// and 9th bytes) reads as a header counting `period` entries from the next
// entry on. Each such block holds many different records, as the blocks a
// scan learns habits from where the chain shows too few, and the pair, so
// it teaches nothing; that shows only at the second of the pair, three
// quarters of the way in on average: a scan that reads every block up to
// there reads over a third of the index again at every entry.
StoreBuilder entriesCountingBlocksWithOneOverlap(StoreLayout layout, uint32_t indexBytes) {
  StoreBuilder store(layout);
  addShortChain(store);
  const uint32_t legacy = layout == StoreLayout::Legacy ? 1 : 0;
  const std::string head = store.recordTextBytes("outer ");
  const std::string innerText = store.recordTextBytes("inner");
  const std::string inner =
      StoreBuilder::rawRecordImage(static_cast<uint32_t>(innerText.size()) + legacy, 6, innerText);
  // A space keeps the outer text's last units in step.
  const std::string outerText =
      head + inner + std::string(inner.size() % 2, ' ') + store.recordTextBytes(" outer");
  const uint32_t outer =
      store.addRawRecord(static_cast<uint32_t>(outerText.size()) + legacy, 6, outerText);
  const auto nested = static_cast<uint32_t>(outer + kRecordHeaderSize + head.size());
  std::vector<uint32_t> others;
  while (others.size() < kOtherRecords) {
    others.push_back(store.addRecord("other " + std::to_string(others.size()), 6));
  }
  const size_t count = entriesUpTo(store, indexBytes);
  const size_t period = std::max<size_t>(std::min<size_t>(count / 2, 32767), 2);
  std::vector<EntrySpec> entries;
  for (size_t e = 0; e < count; ++e) {
    const size_t place = e % period;
    const uint32_t record = place == 0            ? outer
                            : place == period / 2 ? nested
                                                  : others[e % kOtherRecords];
    entries.push_back({record, 1500000000 + static_cast<uint32_t>(e), static_cast<uint32_t>(e + 1),
                       std::string(20, 'x')});
  }
  const uint32_t first = store.appendHeaderlessEntries(entries);
  countInEntryTails(store, first, count, static_cast<int16_t>(period));
  return store;
}

}  // namespace

const std::vector<CraftedStore>& craftedStores() {
  static const std::vector<CraftedStore> stores = {
      {"runs of 900 bytes of 0x01 between 64 zero bytes", onesBetweenZeros},
      {"one run of 0x01 bytes", onesAlone},
      {"headerless entries into one long text", entriesIntoOneText},
      {"headerless entries that each read as a block of one", blocksOfOneEntry},
      {"entries behind a zeroed chain header, each after zero bytes", entriesBehindAZeroedHeader},
      {"headerless entries on the first record that each lead half of them",
       entriesLeadingHalfOfThemOnTheFirstRecord},
      {"headerless entries that each count a block whose records overlap once",
       entriesCountingBlocksWithOneOverlap},
  };
  return stores;
}
