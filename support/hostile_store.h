#ifndef SUPPORT_HOSTILE_STORE_H_
#define SUPPORT_HOSTILE_STORE_H_

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "support/store_builder.h"

// Hostile stores, for the robustness tests and the recovery's figures: the
// stores every run must survive, and stores crafted against the recovery's
// scan.

// A store's two files as the programs meet them: the index whole, the data
// file as its size and the pieces of it that are not zero bytes. It is
// written sparse, so that hundreds of megabytes cost no disk, and no memory
// in the process that writes it (whose pages a child it starts shares).
struct StoreFiles {
  StoreLayout layout = StoreLayout::Current;
  std::string index;
  uint64_t dataSize = 0;
  std::vector<std::pair<uint64_t, std::string>> dataPieces;
};
StoreFiles filesOf(const StoreBuilder& store);
// Writes the layout's baseName.idx and baseName.dat into `folder`.
void writeStoreFiles(const StoreFiles& files, const std::filesystem::path& folder);

// The robustness tests' stores. Each holds one record, "hi" with flag 9 at
// offset 0, unless it says otherwise.
//
// One block that links to itself and claims the most entries it can, 32,767;
// all but the four stored run past the end of the index.
StoreFiles blockLinkingToItself(StoreLayout layout);
// 100,000 one-entry blocks; the last links back to the middle one.
StoreFiles chainLoopingBackHalfway(StoreLayout layout);
constexpr uint64_t kLoopingChainBlocks = 100000;
// 20,000 blocks of 8 entries back to back in chain order, whose entries'
// records lie past the data file: each block a scan may weigh against the
// other readings of its bytes.
StoreFiles shortBlocksWithoutRecords(StoreLayout layout);
constexpr uint64_t kShortBlocks = 20000;
constexpr uint64_t kShortBlockEntries = 8;
// 32 blocks 40 bytes apart, each claiming 32,767 entries read from the bytes
// of the blocks behind it, from 100 zero bytes behind the last one and past
// the end of the index.
StoreFiles overlappingBlocksOf32767(StoreLayout layout);
constexpr uint64_t kOverlappingBlocks = 32;
// A 256 MiB data file whose records, one every MiB, all claim the largest
// length (and, in the legacy layout, every other one 0, which asks for
// 4,294,967,295 bytes too); 32,767 entries point at them in turn.
StoreFiles recordsClaiming4294967295Bytes(StoreLayout layout);
// A 3 GiB data file whose last record, "far end" with flag 5, 64 bytes before
// its end, the one entry reads (text "last", entry number 1).
StoreFiles lastRecordOf3GiB(StoreLayout layout);

struct RobustnessStore {
  const char* name;
  uint64_t rows;  // zandrel-export writes
  std::function<StoreFiles(StoreLayout)> make;
  bool legacyToo = true;  // the tests run it in the legacy layout too
};
// All of them, in a fixed order.
const std::vector<RobustnessStore>& robustnessStores();

// Stores crafted against the recovery's scan: behind a chain of ten entries,
// index bytes that nearly every reading takes for entries whose record is a
// long, well-formed text, so that a scan that reads such a text again for
// each entry, each phase or each other reading does far more work than the
// export, which reads none of them. Each is made to `indexBytes` (or a
// little past it); most hold a data file of some 17 MB.
struct CraftedStore {
  const char* name;
  std::function<StoreBuilder(StoreLayout layout, uint32_t indexBytes)> make;
};
constexpr uint64_t kCraftedChainEntries = 10;
// All of them, in a fixed order: figures number them so.
const std::vector<CraftedStore>& craftedStores();

#endif  // SUPPORT_HOSTILE_STORE_H_
