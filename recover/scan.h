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
  Clean,             // a nextBlock of 0
  ZeroHeader,        // a nextBlock of 0 in a header of zero bytes only
  PastIndex,         // a nextBlock at or past the end of the index
  Loop,              // back to a block already visited
  HeaderCut,         // the index ends inside the last block's header
  NoBlock,           // a firstBlock of 0: the store holds no block
  InIndexHeader,     // the index ends inside its own header: no firstBlock
  BeforeFirstBlock,  // a firstBlock at or past the end of the index
};

// What leads a place found outside the chain: a block header, told by where
// it links (what tells a block unlinked on purpose, whose link still leads
// into the chain, from one lost to damage, as far as anything can); no
// header at all; or a block's counted entries, when the place lies in the
// room behind them.
enum class FoundLink {
  NoHeader,      // the entries have no block header
  None,          // a nextBlock of 0
  IntoChain,     // a nextBlock into a block of the chain
  OutsideChain,  // a nextBlock anywhere else
  BehindBlock,   // behind the counted entries of the block at `block`
};
constexpr size_t kFoundLinkKinds = 5;

// A stretch of the index outside the chain that holds entries.
struct FoundPlace {
  uint32_t offset = 0;  // its block header when it has one, else its first entry
  uint32_t length = 0;
  uint64_t entries = 0;  // entries written from it
  FoundLink link = FoundLink::NoHeader;
  uint32_t block = 0;  // BehindBlock: the block whose room it lies in

  bool hasHeader() const { return link != FoundLink::NoHeader && link != FoundLink::BehindBlock; }
};

// What a scan saw, for a report a person reads.
struct ScanReport {
  // The chain, as the export walks it. A link to the very end of the index
  // leads to no block: the export reads nothing there, and it is not counted.
  uint64_t chainBlocks = 0;
  uint64_t chainEntries = 0;  // the export's count
  ChainEnd chainEnd = ChainEnd::Clean;
  // Chain blocks the export reads out of step with the store's entries:
  // another reading of their bytes finds more records. A damaged link led
  // the chain into the middle of other entries.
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
  uint64_t foundPlaceCount = 0;
  struct LinkTally {
    uint64_t places = 0;
    uint64_t entries = 0;
  };
  LinkTally byLink[kFoundLinkKinds];  // the found places, by FoundLink
  std::vector<FoundPlace> places;     // the first kMaxPlaces of them
  // Entries outside the chain that would write the row of an entry the
  // chain holds, or of an entry before them in their block: what moving a
  // block or its entries leaves behind. They are not written.
  uint64_t copies = 0;

  // Bytes past the index header that hold neither a chain block, nor a
  // found entry or block header, and the stretches they form: free space
  // (room behind a block's entries, bytes between blocks), or damage. The
  // format cannot tell which.
  uint64_t strayBytes = 0;
  uint64_t strayStretches = 0;

  // What the scan read, which no report prints: tests bound it by the size
  // of the index, where a timing would only hint.
  struct Work {
    uint64_t entriesMeasured = 0;     // entries of runs the carving measured, each time
    uint64_t entriesReadToLearn = 0;  // entries of index blocks read to learn habits from
  };
  Work work;

  static constexpr size_t kMaxPlaces = 8;

  const LinkTally& tally(FoundLink link) const { return byLink[static_cast<size_t>(link)]; }
  // Found places whose entries lost their block header.
  uint64_t lostHeaders() const { return tally(FoundLink::NoHeader).places; }
  // Found places led by a block header.
  uint64_t foundBlocks() const {
    return foundPlaceCount - tally(FoundLink::NoHeader).places -
           tally(FoundLink::BehindBlock).places;
  }
};

// One entry found outside the chain. `row.ordinal` counts the found entries
// from 1; its fields point into the images scanned.
struct FoundEntry {
  uint32_t indexOffset = 0;
  StoredRow row;
};

// Follows the chain exactly as the export does, learns the store's habits
// from its entries (and from the blocks of the index when the chain holds
// too few), then scans the rest of the index for entries at the layout's
// entry size and hands each one whose index bytes and record check out to
// `onFound`, in index order. Chain blocks read out of step are scanned too:
// the export writes no real entry from them. Work is bounded by a constant
// for each byte of the index and a pass over the data file, whatever the
// bytes (doc/recovery.md, "What the scan costs"); memory beyond the images
// is one bit for each byte of the index, one for each 64 bytes of the data
// file, and a fixed amount. The images are only read.
ScanReport scanStore(ByteBuffer& indexBuffer, ByteBuffer& dataBuffer, StoreLayout layout,
                     const std::function<void(const FoundEntry&)>& onFound);

#endif  // RECOVER_SCAN_H_
