#ifndef RECOVER_SCAN_H_
#define RECOVER_SCAN_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "store/byte_buffer.h"
#include "store/message_row.h"
#include "store/store_format.h"

// How the chain the export follows came to an end.
enum class ChainEnd {
  Clean,       // a nextBlock of 0 (or no block at all)
  ZeroHeader,  // a nextBlock of 0 in a header of zero bytes only
  PastIndex,   // an offset past the end of the index
  Loop,        // back to a block already visited
};

// Where the block header of a found region links to: what tells a block
// unlinked on purpose (its link still leads into the chain) from one lost to
// damage (no header left) — as far as anything can.
enum class FoundLink {
  NoHeader,     // the entries have no block header
  None,         // a nextBlock of 0
  IntoChain,    // a nextBlock into a block of the chain
  OutsideChain  // a nextBlock anywhere else
};
constexpr size_t kFoundLinkKinds = 4;

// A stretch of the index outside the chain that holds entries.
struct FoundRegion {
  uint32_t offset = 0;  // its block header when it has one, else its first entry
  uint32_t length = 0;
  uint64_t entries = 0;  // entries written from it
  FoundLink link = FoundLink::NoHeader;

  bool hasHeader() const { return link != FoundLink::NoHeader; }
};

// What a scan saw, for a report a person reads.
struct ScanReport {
  // The chain, as the export walks it.
  uint64_t chainBlocks = 0;
  uint64_t chainEntries = 0;  // the export's count
  ChainEnd chainEnd = ChainEnd::Clean;
  // Chain blocks whose entries nearly all break the store's habits: a
  // damaged link led the chain into the middle of other bytes.
  uint64_t chainBlocksOutOfStep = 0;
  // Chain entries that lie past the end of the index, that are all zero
  // bytes, whose record starts past the end of the data file, whose record
  // text runs past it, and whose texts hold an unpaired surrogate (written
  // as U+FFFD).
  uint64_t entriesPastIndex = 0;
  uint64_t entriesZeroed = 0;
  uint64_t recordsPastData = 0;
  uint64_t recordsCutShort = 0;
  uint64_t textsReplaced = 0;

  // Found outside the chain.
  uint64_t foundEntries = 0;
  uint64_t foundRegionCount = 0;
  struct LinkTally {
    uint64_t regions = 0;
    uint64_t entries = 0;
  };
  LinkTally byLink[kFoundLinkKinds];  // the found regions, by FoundLink
  std::vector<FoundRegion> regions;   // the first kMaxRegions of them

  // Bytes past the index header that hold neither a chain block, nor a
  // found entry or block header, and the stretches they form.
  uint64_t strayBytes = 0;
  uint64_t strayStretches = 0;

  static constexpr size_t kMaxRegions = 8;

  // Found regions led by a block header whose count fits.
  uint64_t foundBlocks() const {
    return foundRegionCount - byLink[static_cast<size_t>(FoundLink::NoHeader)].regions;
  }
};

// One entry found outside the chain. `row.ordinal` counts the found entries
// from 1; its fields point into the images scanned.
struct FoundEntry {
  uint32_t indexOffset = 0;
  StoredRow row;
};

// Follows the chain exactly as walkStoredRows does and learns the store's
// habits from its entries, then scans the rest of the index for entries at
// the layout's entry size and hands each one whose index bytes and record
// check out to `onFound`, in index order. The bytes of a chain block read out
// of phase (most of its entries break the habits the rest of the chain
// keeps) are scanned too: the export writes no real entry from them. Work is
// linear in the index size, with a bounded amount for each entry (a record's
// text is read up to 64 KiB); memory beyond the images is one bit for each
// byte of the index. The images are only read.
ScanReport scanStore(ByteBuffer& indexBuffer, ByteBuffer& dataBuffer, StoreLayout layout,
                     const std::function<void(const FoundEntry&)>& onFound);

#endif  // RECOVER_SCAN_H_
