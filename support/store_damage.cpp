/*
 * Damages a built store in a named, repeatable way and tells which entries are still whole
 * afterwards. chainOf walks the intact chain, entryBytes saves the bytes of its entries and
 * records, one of the damage kinds then changes the store, and survived compares the saved bytes
 * with what is left. The chain and the bytes therefore have to be taken before the damage. Entries
 * are known by their index offset throughout, which works because the damage overwrites or cuts
 * and never shifts bytes.
 */
#include "support/store_damage.h"

#include <algorithm>

#include "store/little_endian.h"
#include "store/walk.h"

namespace {

// Gives 0 to `bound` - 1; `bound` must not be 0. A plain remainder draws the same number from the
// same seed with every standard library, which std::uniform_int_distribution does not promise.
uint32_t below(std::mt19937_64& random, uint64_t bound) {
  return static_cast<uint32_t>(random() % bound);
}

// Bytes before `from` stay untouched, which keeps the index header out of reach. A run is clipped
// at the end of the image: 512 bytes starting at 9,800 of 10,000 zero only 200. Runs may overlap,
// and an image no longer than `from` is left alone.
void zeroRuns(std::string& image, uint32_t from, std::mt19937_64& random, uint32_t length,
              uint32_t runs) {
  for (uint32_t i = 0; i < runs; ++i) {
    const auto size = static_cast<uint32_t>(image.size());
    if (size <= from) return;
    const uint32_t at = from + below(random, size - from);
    std::fill_n(image.begin() + at, std::min(length, size - at), '\0');
  }
}

uint32_t severalRuns(std::mt19937_64& random) { return 2 + below(random, 7); }

// Damage to the data file alone drops no entry from the export; after a cut
// link it falls on the entries the scan must find.
void cutLink(StoreBuilder& store, const StoreChain& chain, std::mt19937_64& random) {
  // If the draw picks the last block, whose link is 0 already, nothing is cut.
  store.setNextBlock(chain.blocks[below(random, chain.blocks.size())], 0);
}

// Where the entries of the block at `block` end.
uint32_t blockEnd(const StoreBuilder& store, uint32_t block) {
  const auto count = static_cast<int16_t>(u32At(store.index(), block + kEntryCountOffset) & 0xFFFF);
  return store.entryOffset(block, static_cast<size_t>(std::max<int16_t>(count, 0)));
}

// The blocks the file holds before the chain's first one survive, and at
// least the first of them whole: the cut falls between that block's end and
// firstBlock. A chain that starts at the file's first block leaves nothing
// to keep; the cut then falls at firstBlock.
void cutBeforeFirstBlock(StoreBuilder& store, const StoreChain& chain, std::mt19937_64& random) {
  const uint32_t first = chain.blocks.front();
  const uint32_t lowest = *std::min_element(chain.blocks.begin(), chain.blocks.end());
  const uint32_t from = lowest == first ? first : blockEnd(store, lowest);
  // The + 1 lets the cut fall on firstBlock itself: with `from` 400 and `first` 900 the new size
  // is 400 to 900. When the two are equal, the only draw is 0.
  store.truncateIndex(from + below(random, uint64_t{first} - from + 1));
}

}  // namespace

// Does not check the range: the caller makes sure that four bytes lie at `at`.
uint32_t u32At(const std::string& image, uint64_t at) {
  return loadU32Le(reinterpret_cast<const uint8_t*>(image.data()) + at);
}

// Lists the blocks in the order the walk visits them. A count of 0 or less adds no entries.
StoreChain chainOf(const StoreBuilder& store) {
  ByteBuffer index = bufferOf(store.index());
  StoreChain chain;
  forEachChainBlock(index, [&](uint32_t block, const BlockHeader& header) {
    chain.blocks.push_back(block);
    for (int32_t i = 0; i < header.entryCount; ++i) {
      chain.entries.insert(store.entryOffset(block, static_cast<size_t>(i)));
    }
  });
  return chain;
}

// The order of the draws is part of each kind: swapping two of them, or adding one, gives other
// damage for the same seed. Kinds that pick from the chain's blocks need at least one.
const std::vector<DamageKind>& damageKinds() {
  using Random = std::mt19937_64;
  static const std::vector<DamageKind> kinds = {
      {"index: one 512 B zero run",
       [](StoreBuilder& s, const StoreChain&, Random& r) {
         zeroRuns(s.index(), kIndexHeaderSize, r, 512, 1);
       }},
      {"index: 2-8 512 B zero runs",
       [](StoreBuilder& s, const StoreChain&, Random& r) {
         // The number of runs is drawn before the position of the first one, as arguments are
         // evaluated before the call.
         zeroRuns(s.index(), kIndexHeaderSize, r, 512, severalRuns(r));
       }},
      {"index: one 4 KiB zero run",
       [](StoreBuilder& s, const StoreChain&, Random& r) {
         zeroRuns(s.index(), kIndexHeaderSize, r, 4096, 1);
       }},
      {"index: 2-8 4 KiB zero runs",
       [](StoreBuilder& s, const StoreChain&, Random& r) {
         zeroRuns(s.index(), kIndexHeaderSize, r, 4096, severalRuns(r));
       }},
      {"index: a nextBlock set to 0", cutLink},
      {"index: a nextBlock set to garbage",
       [](StoreBuilder& s, const StoreChain& c, Random& r) {
         // Two statements: within one call the order of the draws is each
         // compiler's. g++ on x86-64 drew the garbage first; so does this.
         const auto garbage = static_cast<uint32_t>(r());
         s.setNextBlock(c.blocks[below(r, c.blocks.size())], garbage);
       }},
      {"index: cut at a random point",
       [](StoreBuilder& s, const StoreChain&, Random& r) {
         // The new size lies between the bare header and one byte less than before, so at least
         // one byte is lost.
         s.truncateIndex(kIndexHeaderSize + below(r, s.index().size() - kIndexHeaderSize));
       }},
      {"data: one 4 KiB zero run",
       [](StoreBuilder& s, const StoreChain&, Random& r) { zeroRuns(s.data(), 0, r, 4096, 1); }},
      {"data: 2-8 512 B zero runs",
       [](StoreBuilder& s, const StoreChain&, Random& r) {
         zeroRuns(s.data(), 0, r, 512, severalRuns(r));
       }},
      {"data: cut at a random point",
       [](StoreBuilder& s, const StoreChain&, Random& r) {
         // Leaves 1 to size - 1 bytes, so the data file must hold at least two.
         s.truncateData(1 + below(r, s.data().size() - 1));
       }},
      {"cut link, data: one 4 KiB zero run",
       [](StoreBuilder& s, const StoreChain& c, Random& r) {
         cutLink(s, c, r);
         zeroRuns(s.data(), 0, r, 4096, 1);
       }},
      {"cut link, data: 2-8 512 B zero runs",
       [](StoreBuilder& s, const StoreChain& c, Random& r) {
         cutLink(s, c, r);
         zeroRuns(s.data(), 0, r, 512, severalRuns(r));
       }},
      {"cut link, data: cut at a random point",
       [](StoreBuilder& s, const StoreChain& c, Random& r) {
         cutLink(s, c, r);
         s.truncateData(1 + below(r, s.data().size() - 1));
       }},
      // No chain left: the scan has no entry to learn the store's habits from.
      {"index: cut before the first block", cutBeforeFirstBlock},
      {"index: the first block's header zeroed",
       [](StoreBuilder& s, const StoreChain& c, Random&) {
         // The link and the count are lost, while firstBlock still points here and the entries
         // behind the header stay.
         s.zeroIndexRange(c.blocks.front(), kBlockHeaderSize);
       }},
      {"index: firstBlock set to 0",
       [](StoreBuilder& s, const StoreChain&, Random&) { s.setFirstBlock(0); }},
      {"index: firstBlock set past the index",
       [](StoreBuilder& s, const StoreChain&, Random& r) {
         const uint64_t size = s.index().size();
         // The sum runs from size + 1 to 0xFFFFFFFF and so fits the 32-bit field: for 1,000 bytes,
         // from 1,001.
         s.setFirstBlock(static_cast<uint32_t>(size + 1 + r() % (0xFFFFFFFFu - size)));
       }},
      {"index: firstBlock set into the index",
       [](StoreBuilder& s, const StoreChain& c, Random& r) {
         const std::set<uint32_t> blocks(c.blocks.begin(), c.blocks.end());
         uint32_t at;
         // Draws again while the offset is a real block of the chain, since the chain could still
         // be followed from there.
         do {
           at = kIndexHeaderSize + below(r, s.index().size() - kIndexHeaderSize);
         } while (blocks.count(at));
         s.setFirstBlock(at);
       }},
  };
  return kinds;
}

// For a store whose links, offsets and lengths are still intact, since they are followed
// unchecked. Entries that share a record each get their own copy of it.
std::map<uint32_t, EntryBytes> entryBytes(const StoreBuilder& store) {
  std::map<uint32_t, EntryBytes> entries;
  for (const uint32_t at : chainOf(store).entries) {
    const uint32_t record = u32At(store.index(), at + kDataOffsetOffset);
    const uint32_t length = u32At(store.data(), record + kRecordLengthOffset);
    entries[at] = {
        store.index().substr(at, store.entrySize()),
        store.data().substr(record, kRecordHeaderSize + recordTextSize(store.layout(), length))};
  }
  return entries;
}

// True only if the entry is unchanged at its old offset and its record is whole too. The sizes are
// compared first, because compare() throws when it starts past the end. Whether the chain still
// leads to the entry plays no part.
bool survived(const StoreBuilder& damaged, uint32_t at, const EntryBytes& bytes) {
  if (damaged.index().size() < at + bytes.entry.size() ||
      damaged.index().compare(at, bytes.entry.size(), bytes.entry) != 0) {
    return false;
  }
  const uint32_t record = u32At(bytes.entry, kDataOffsetOffset);
  return damaged.data().size() >= record + bytes.record.size() &&
         damaged.data().compare(record, bytes.record.size(), bytes.record) == 0;
}
