#include "support/hostile_store.h"

#include <algorithm>
#include <string>

namespace {

// Four bytes of 0x01 read as this dataOffset, from any phase.
constexpr uint32_t kOnesOffset = 0x01010101;
// A long record, as long as a scan may read of one: the recovery reads a
// record's text up to 64 KiB.
constexpr size_t kLongRecordCharacters = 40000;
constexpr size_t kChainEntries = 10;

// A short chain whose entries keep none of the habits a scan may count on
// (reserved byte set, text not padded), each on a record of its own at the
// start of the data file.
void addShortChain(StoreBuilder& store) {
  std::vector<EntrySpec> entries;
  for (size_t e = 0; e < kChainEntries; ++e) {
    const uint32_t record = store.addRecord("message " + std::to_string(e), 1);
    entries.push_back({record, 1000000000 + static_cast<uint32_t>(e) * 60,
                       static_cast<uint32_t>(e + 1), "sender " + std::to_string(e)});
  }
  const uint32_t block = store.chainBlocks({entries}, {0})[0];
  for (size_t e = 0; e < kChainEntries; ++e) {
    store.setEntryReserved(block, e, 0x5A);
    store.setEntryTextTail(block, e, 0x5A);
  }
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
  // The header before an entry is the last 17 bytes of the entry before;
  // its count lies 8 bytes in, in the text field, units from its start.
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

}  // namespace

const std::vector<HostileStore>& hostileStores() {
  static const std::vector<HostileStore> stores = {
      {"runs of 900 bytes of 0x01 between 64 zero bytes", onesBetweenZeros},
      {"one run of 0x01 bytes", onesAlone},
      {"headerless entries into one long text", entriesIntoOneText},
      {"headerless entries that each read as a block of one", blocksOfOneEntry},
  };
  return stores;
}
