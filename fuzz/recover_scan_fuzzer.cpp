// The recovery scan over an index image and a data image, in both layouts.
//
// Input: a 4-byte little-endian split point, then the index image (that many
// bytes, or all that remain) and the data image (the rest), as for the
// conversion fuzzer, so the two share seeds.
//
// Checked: the scan ends; the chain's entry count it reports is the walk's;
// found entries come in index order, ordinals 1, 2, 3, ..., as many as the
// report counts, each wholly inside the index with its fields inside the
// images, its record text exactly as long as its record says and no found
// entry overlapping the next; the report's tallies of places agree.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_checks.h"
#include "recover/scan.h"
#include "store/byte_buffer.h"
#include "store/little_endian.h"
#include "store/store_format.h"
#include "store/walk.h"

namespace {

// A chain whose blocks overlap can claim 32,767 entries per block offset;
// the scan learns from each, as the export writes each. Inputs past this many
// chain entries only repeat what smaller ones reach.
constexpr uint64_t kMaxChainEntries = 4096;

bool inside(std::span<const uint8_t> field, const ByteBuffer& buffer) {
  const uint8_t* begin = buffer.data();
  return field.empty() ||
         (field.data() >= begin && field.data() + field.size() <= begin + buffer.size());
}

void scan(std::string_view index, std::string_view data, StoreLayout layout) {
  ByteBuffer indexBuffer;
  ByteBuffer dataBuffer;
  indexBuffer.assign({reinterpret_cast<const uint8_t*>(index.data()), index.size()});
  dataBuffer.assign({reinterpret_cast<const uint8_t*>(data.data()), data.size()});

  uint64_t chainEntries = 0;
  forEachChainBlock(indexBuffer, [&chainEntries](uint32_t, const BlockHeader& header) {
    if (header.entryCount > 0) chainEntries += static_cast<uint64_t>(header.entryCount);
  });
  if (chainEntries > kMaxChainEntries) return;
  indexBuffer.seek(0);

  const uint32_t size = entrySize(layout);
  uint64_t found = 0;
  uint64_t nextFree = 0;
  const ScanReport report =
      scanStore(indexBuffer, dataBuffer, layout, [&](const FoundEntry& entry) {
        FUZZ_CHECK(entry.row.ordinal == ++found);
        FUZZ_CHECK(entry.indexOffset >= nextFree);
        FUZZ_CHECK(uint64_t{entry.indexOffset} + size <= indexBuffer.size());
        nextFree = uint64_t{entry.indexOffset} + size;
        FUZZ_CHECK(entry.row.entryField.size() == entryTextSize(layout));
        FUZZ_CHECK(entry.row.entryField.data() ==
                   indexBuffer.data() + entry.indexOffset + kEntryFixedSize);
        FUZZ_CHECK(inside(entry.row.recordField, dataBuffer));
        const uint8_t* record = entry.row.recordField.data() - kRecordHeaderSize;
        if (!entry.row.recordField.empty()) {
          FUZZ_CHECK(entry.row.recordField.size() ==
                     recordTextSize(layout, loadU32Le(record + kRecordLengthOffset)));
        }
      });
  FUZZ_CHECK(report.foundEntries == found);
  FUZZ_CHECK(report.chainEntries == chainEntries);
  FUZZ_CHECK(report.places.size() <= ScanReport::kMaxPlaces);
  FUZZ_CHECK(report.chainBlocksOutOfStep <= report.chainBlocks);
  // The places found, told by their links, are all the places, and hold all
  // the entries.
  uint64_t places = 0;
  uint64_t entries = 0;
  for (const ScanReport::LinkTally& tally : report.byLink) {
    places += tally.places;
    entries += tally.entries;
  }
  FUZZ_CHECK(places == report.foundPlaceCount);
  FUZZ_CHECK(entries == report.foundEntries);
  for (const FoundPlace& place : report.places) {
    FUZZ_CHECK(uint64_t{place.offset} + place.length <= indexBuffer.size());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  const auto images = storeImagesOf(bytes, size);
  if (!images) return 0;
  const auto& [index, data] = *images;
  scan(index, data, StoreLayout::Current);
  scan(index, data, StoreLayout::Legacy);
  return 0;
}
