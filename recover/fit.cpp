#include "recover/fit.h"

#include <algorithm>
#include <bit>

#include "recover/record_spans.h"

TextShape EntryFit::entryShape(uint32_t at) const {
  auto& [offset, shape] = shapes_[(at * 0x9E3779B1u) >> (32 - std::countr_zero(kShapesKept))];
  if (offset != at) {
    offset = at;
    shape = view_.textShape(view_.entryField(at));
  }
  return shape;
}

bool EntryFit::wellFormed(uint32_t at) const {
  return view_.fitsEntry(at) && !view_.zeroSlot(at) && entryShape(at).wellFormed;
}

bool EntryFit::looksRight(uint32_t at) const {
  if (!view_.fitsEntry(at) || view_.zeroSlot(at)) return false;
  if (habits_.reservedZero && view_.reservedByte(at) != 0) return false;
  if (habits_.stamped && view_.timestamp(at) == 0) return false;
  if (habits_.numbered && view_.entryNumber(at) == 0) return false;
  const TextShape text = entryShape(at);
  if (!text.wellFormed || (text.controls & ~habits_.entryControls) != 0) return false;
  if (habits_.named && text.empty) return false;
  return !habits_.pads || text.padded;
}

bool EntryFit::ownRecord(uint32_t at) const {
  const uint32_t dataOffset = view_.dataOffset(at);
  if (dataOffset == 0 || !recordChecksOut(at)) return false;
  // A record of zero bytes only (no text, flag 0) is what any zero-filled
  // stretch of the data file reads as: free space or damage, reached by any
  // reading whose offsets land there.
  const std::span<const uint8_t> data = view_.data();
  const auto header = data.subspan(dataOffset, kRecordHeaderSize);
  return std::any_of(header.begin(), header.end(), [](uint8_t byte) { return byte != 0; });
}

bool EntryFit::recordBearsOut(uint32_t at) const {
  if (!ownRecord(at)) return false;
  if (view_.dataOffset(at) % habits_.recordAlignment == 0) return true;
  // Off the step the store's records sit at, a record bears nothing out
  // alone: text read as a dataOffset meets one so now and then. But a store
  // written by two programs over its life may keep two steps: records off
  // the step bear their entries out where a window of entries in a row
  // each has one of its own, each different from the one before and none
  // overlapping another, which a reading out of step seldom finds.
  return inSecondStep(at);
}

bool EntryFit::inSecondStep(uint32_t at) const {
  if (!looksRight(at)) return false;
  const uint32_t size = view_.entrySize();
  const auto candidate = [&](uint64_t entry) {
    return view_.fitsEntry(entry) && looksRight(static_cast<uint32_t>(entry)) &&
           ownRecord(static_cast<uint32_t>(entry));
  };
  const uint64_t reach = uint64_t{kOffStepWindow - 1} * size;
  uint64_t first = at;
  while (first >= kIndexHeaderSize + size && at - first < reach && candidate(first - size)) {
    first -= size;
  }
  uint64_t last = at;
  while (last - at < reach && candidate(last + size)) last += size;
  for (uint64_t start = first; start + reach <= last; start += size) {
    RecordSpans spans;
    uint32_t different = 0;
    for (uint64_t entry = start; entry <= start + reach; entry += size) {
      const auto e = static_cast<uint32_t>(entry);
      different += entry == start || view_.dataOffset(e) != view_.dataOffset(e - size);
      if (!spans.add(view_.dataOffset(e), recordEnd(e))) break;
    }
    if (spans.apart() && different == kOffStepWindow) return true;
  }
  return false;
}

bool EntryFit::inTurn(uint32_t at) const {
  const uint32_t size = view_.entrySize();
  if (!habits_.numberedInTurn || at < size || !view_.fitsEntry(uint64_t{at} + size)) return false;
  const uint32_t number = view_.entryNumber(at);
  return view_.entryNumber(at - size) + 1u == number && number + 1u == view_.entryNumber(at + size);
}

uint64_t EntryFit::recordEnd(uint32_t at) const {
  const RecordPlace place = view_.recordPlace(view_.dataOffset(at));
  return uint64_t{place.offset} + kRecordHeaderSize + place.textLength;
}

bool EntryFit::recordChecksOut(uint32_t at) const {
  return records_.checksOut(view_.dataOffset(at));
}

bool EntryFit::zeroDamageMayEndInside(uint32_t at) const {
  // The reserved byte and the dataOffset's low byte both zero: the damage
  // may reach into the dataOffset. One that stops at the reserved byte
  // changes nothing written.
  const uint32_t size = view_.entrySize();
  return at >= size && view_.zeroSlot(at - size) && view_.zeroBytes(at, kDataOffsetOffset + 1);
}

bool EntryFit::zeroDamageMayStartInside(uint32_t at) const {
  // Zeros from the entry number's high byte to the slot's end: the damage
  // may begin inside the numbers, and what is left reads as an entry with
  // an empty text.
  const uint32_t size = view_.entrySize();
  const uint32_t numberHighByte = kEntryNumberOffset + 3;
  return view_.zeroSlot(uint64_t{at} + size) &&
         view_.zeroBytes(uint64_t{at} + numberHighByte, size - numberHighByte);
}
