#include "recover/record_check.h"

#include <algorithm>
#include <bit>

#include "text/little_endian_lanes.h"

namespace {

bool highSurrogate(uint32_t unit) { return unit - 0xD800 <= 0x3FF; }
bool lowSurrogate(uint32_t unit) { return unit - 0xDC00 <= 0x3FF; }
bool bitAt(const std::vector<uint64_t>& bits, uint64_t k) { return (bits[k / 64] >> (k % 64)) & 1; }

}  // namespace

RecordCheck::RecordCheck(const StoreView& view, const Habits& habits)
    : view_(view),
      allowedControls_(habits.recordControls),
      keptClear_(habits.recordsKeptClear),
      filled_(habits.recordsFilled),
      unitSize_(view.layout() == StoreLayout::Current ? 2 : 1),
      decided_(kDecided, kNone) {
  const uint64_t stretches = (view.data().size() + kStretch - 1) / kStretch;
  for (uint32_t alignment = 0; alignment < unitSize_; ++alignment) {
    read_[alignment].assign((stretches + 63) / 64, 0);
    clean_[alignment].assign((stretches + 63) / 64, 0);
  }
}

bool RecordCheck::checksOut(uint32_t dataOffset) const {
  uint64_t& kept = decided_[(dataOffset * 0x9E3779B1u) >> (32 - std::countr_zero(kDecided))];
  if (kept >> 1 != dataOffset) kept = uint64_t{dataOffset} << 1 | decide(dataOffset);
  return kept & 1;
}

bool RecordCheck::decide(uint32_t dataOffset) const {
  const RecordPlace place = view_.recordPlace(dataOffset);
  if (place.fit != RecordPlace::Fit::Whole) return false;
  if (keptClear_ && !view_.recordReservedZero(place)) return false;
  const uint64_t begin = uint64_t{place.offset} + kRecordHeaderSize;
  const uint32_t length = std::min(place.textLength, StoreView::kTextCheckLimit);
  return textChecksOut(begin, begin + length - length % unitSize_);
}

uint32_t RecordCheck::unitAt(uint64_t at) const {
  const uint8_t* data = view_.data().data();
  return unitSize_ == 1 ? data[at] : uint32_t{data[at]} | (uint32_t{data[at + 1]} << 8);
}

RecordCheck::Unit RecordCheck::unitKind(uint64_t at) const {
  const uint32_t unit = unitAt(at);
  if (unit == 0) return Unit::Ends;
  if (unit < 0x20) return (allowedControls_ >> unit) & 1 ? Unit::Plain : Unit::Spoils;
  if (unitSize_ == 1) return Unit::Plain;
  // A surrogate is judged with the units beside it in the file; where a
  // text starts or ends between the two halves, textChecksOut looks.
  if (highSurrogate(unit)) {
    return at + 3 < view_.data().size() && lowSurrogate(unitAt(at + 2)) ? Unit::Plain
                                                                        : Unit::Spoils;
  }
  if (lowSurrogate(unit)) {
    return at >= 2 && highSurrogate(unitAt(at - 2)) ? Unit::Plain : Unit::Spoils;
  }
  return Unit::Plain;
}

bool RecordCheck::textChecksOut(uint64_t begin, uint64_t end) const {
  if (begin == end) return true;
  // Half a pair at either end of the text has lost its other half.
  if (unitSize_ == 2 && lowSurrogate(unitAt(begin))) return false;
  // A short text is read at once: that costs no more than the stretches
  // around it, and a store's records are mostly short.
  const uint64_t stop = end - begin <= kReadAtOnce ? scan(begin, end) : firstStop(begin, end);
  if (stop == kNone) return !(unitSize_ == 2 && highSurrogate(unitAt(end - 2)));
  // A zero unit ends the text: what lies behind it is no part of it.
  return unitKind(stop) == Unit::Ends && !filled_;
}

uint64_t RecordCheck::scan(uint64_t begin, uint64_t end) const {
  const uint8_t* data = view_.data().data();
  uint64_t at = begin;
  while (at < end) {
    // Words at once while no unit can end or spoil a text.
    if (end - at >= 8) {
      const size_t plain = little_endian_lanes::plainTextPrefix(
          data + at, static_cast<size_t>(end - at), unitSize_ == 2);
      if (plain != 0) {
        at += plain;
        continue;
      }
    }
    const uint64_t word = std::min<uint64_t>(end, at + 8);
    for (; at < word; at += unitSize_) {
      if (unitKind(at) != Unit::Plain) return at;
    }
  }
  return kNone;
}

bool RecordCheck::readStretch(size_t alignment, uint64_t k) const {
  const uint64_t size = view_.data().size();
  const uint64_t begin = k * kStretch + alignment;
  // Units that start in the stretch and lie whole in the file.
  const uint64_t end = std::min(begin - alignment + kStretch, size + 1 - unitSize_);
  const bool clean = begin >= end || scan(begin, end) == kNone;
  read_[alignment][k / 64] |= uint64_t{1} << (k % 64);
  if (clean) clean_[alignment][k / 64] |= uint64_t{1} << (k % 64);
  return clean;
}

uint64_t RecordCheck::firstNotClean(size_t alignment, uint64_t k, uint64_t last) const {
  const std::vector<uint64_t>& clean = clean_[alignment];
  while (k <= last) {
    const uint64_t notClean = ~clean[k / 64] >> (k % 64);
    if (notClean != 0)
      return std::min(last + 1, k + static_cast<uint64_t>(std::countr_zero(notClean)));
    k = (k / 64 + 1) * 64;
  }
  return last + 1;
}

uint64_t RecordCheck::firstStop(uint64_t begin, uint64_t end) const {
  const size_t alignment = begin % unitSize_;
  const uint64_t last = (end - 1) / kStretch;
  for (uint64_t k = begin / kStretch;; ++k) {
    k = firstNotClean(alignment, k, last);
    if (k > last) return kNone;
    if (!bitAt(read_[alignment], k) && readStretch(alignment, k)) continue;
    // Only the first stretch is read from inside; any later one that is
    // not clean holds a stop, unless the text ends first.
    const uint64_t from = std::max(begin, k * kStretch + alignment);
    const uint64_t stop = scan(from, std::min(end, (k + 1) * kStretch));
    if (stop != kNone) return stop;
  }
}
