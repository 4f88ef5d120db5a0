#ifndef SUPPORT_STORE_DAMAGE_H_
#define SUPPORT_STORE_DAMAGE_H_

#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "support/store_builder.h"

// The damage stores live through, made at random places, and what is left
// of a store's entries after it: for the recovery's tests and its figures.

// Index offsets of the blocks and entries the chain reaches, in the order
// the export follows it.
struct StoreChain {
  std::vector<uint32_t> blocks;
  std::set<uint32_t> entries;
};
StoreChain chainOf(const StoreBuilder& store);

// One way of damaging a store; `chain` is the undamaged store's.
struct DamageKind {
  const char* name;
  std::function<void(StoreBuilder& store, const StoreChain& chain, std::mt19937_64& random)> apply;
};
// Zero-filled runs of 512 bytes and 4 KiB in the index (one, and two to
// eight), a nextBlock set to 0 or to garbage, the index cut at a random
// point, and the same runs and cut in the data file, alone and after a
// nextBlock set to 0. Then damage that leaves no chain: the index cut before
// the chain's first block (behind at least one whole block when the file
// holds any before it), that block's header zeroed, and firstBlock set to 0,
// past the end of the index, or to an offset inside it where no block
// starts. The kinds keep their places: figures name a kind by its number.
const std::vector<DamageKind>& damageKinds();

// The bytes of a chain entry and of its record, by the entry's index offset.
struct EntryBytes {
  std::string entry;
  std::string record;
};
std::map<uint32_t, EntryBytes> entryBytes(const StoreBuilder& store);
// The entry at `at` and its record still hold these bytes in `damaged`.
bool survived(const StoreBuilder& damaged, uint32_t at, const EntryBytes& bytes);

// Little-endian u32 in `image` at `at`, which must fit.
uint32_t u32At(const std::string& image, uint64_t at);

#endif  // SUPPORT_STORE_DAMAGE_H_
