#ifndef SUPPORT_GENERATED_STORE_H_
#define SUPPORT_GENERATED_STORE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "support/store_builder.h"

// Plain stores fill every byte the format leaves open one way: zeros,
// zero padding, records back to back, increasing timestamps and numbers.
// Varied ones choose, per store, how to fill each (varietyChoices), so that
// the recovery meets stores written by other programs.
enum class StoreVariety { Plain, Varied };

// A store of `entries` entries made deterministically from `seed` and
// `variety`: the same arguments give the same bytes on every platform.
//
// It looks like a real one: blocks of 200 to 400 entries, chained in an order
// other than their file order; record texts of 0 to 3000 characters, most
// short (median near 60), in English, accented Latin, Cyrillic or CJK with
// emoji, commas, quotes and line breaks mixed in; senders of up to 20 UTF-16
// units (16 bytes in the legacy layout); one entry in twenty sharing a recent
// record; times seconds to hours apart. The legacy store carries the same
// texts as UTF-8 bytes. A varied store keeps these texts and changes what
// varietyChoices(seed) says.
StoreBuilder generatedStore(StoreLayout layout, uint64_t entries, uint64_t seed,
                            StoreVariety variety = StoreVariety::Plain);

// How a varied store fills a group of reserved bytes: with zeros, with one
// non-zero value in every place, or with random bytes in each place.
enum class OpenFill { Zero, Constant, Random };
enum class TimeOrder { Increasing, ShuffledInBlock, Random };
enum class BlockSizes { Plain, Small, Mixed };  // 200-400; 5-60; 1 to 400, some of 1
// The slot of a block past its entries: none; zero bytes; copies of the
// block's last entries, as a deletion that shifts entries down leaves them.
enum class BlockRoom { None, Zero, StaleEntries };

// The choices of one varied store. Each is drawn on its own from the seed,
// its "off" value included; a percentage of 0 is off.
struct VarietyChoices {
  bool randomIndexHeader = false;            // the 72 reserved bytes before firstBlock
  OpenFill entryReserved = OpenFill::Zero;   // each entry's first byte
  OpenFill blockReserved = OpenFill::Zero;   // a block header's 4 + 7 reserved bytes
  OpenFill recordReserved = OpenFill::Zero;  // a record's first 6 bytes
  bool stalePadding = false;        // bytes of an older, longer text after an entry text's end
  bool randomOddByte = false;       // current layout: the entry text field's 41st byte
  uint32_t emptyEntryTexts = 0;     // percent, 1 to 40
  uint32_t emptyRecordTexts = 0;    // percent, 1 to 40; otherwise none at all
  uint32_t zeroTimestamps = 0;      // percent, 1 to 30
  uint32_t repeatedTimestamps = 0;  // percent, 10 to 90: the time does not move on
  TimeOrder timeOrder = TimeOrder::Increasing;
  uint32_t zeroEntryNumbers = 0;      // percent, 1 to 30
  uint32_t repeatedEntryNumbers = 0;  // percent, 10 to 90
  uint32_t sharedRecords = 0;         // percent, 1 to 60; otherwise none at all
  uint32_t blocksOnOneRecord = 0;     // percent of blocks, 5 to 50
  uint32_t unreachedRecords = 0;      // percent, 1 to 20, placed among the others
  uint32_t recordAlignment = 1;       // 1, 2, 4, 8 or 16 bytes
  bool randomGaps = false;            // alignment gaps of random bytes, not zeros
  uint32_t dataLeadingBytes = 0;      // random bytes before the first record, 1 to 16
  BlockSizes blockSizes = BlockSizes::Plain;
  BlockRoom blockRoom = BlockRoom::None;  // in half the blocks
  uint32_t strayBytes = 0;  // percent of the places before a block that get 1-100 random bytes
};

// The choices generatedStore(layout, entries, seed, StoreVariety::Varied)
// makes, whatever the layout and size; and the same, one "name: value" line
// each.
VarietyChoices varietyChoices(uint64_t seed);
std::string describeVariety(const VarietyChoices& choices);

// An entry the generated store holds, with its record's flag and text (UTF-8;
// the legacy store holds the same bytes).
struct GeneratedEntry {
  EntrySpec fields;
  uint8_t recordFlag = 0;
  std::string recordText;
};
// The entries of generatedStore(layout, entries, seed, variety), in chain
// order: what the export writes from it.
std::vector<GeneratedEntry> generatedEntries(StoreLayout layout, uint64_t entries, uint64_t seed,
                                             StoreVariety variety = StoreVariety::Plain);

#endif  // SUPPORT_GENERATED_STORE_H_
