#include "recover/store_view.h"

#include <algorithm>

#include "text/little_endian_lanes.h"
#include "text/utf16.h"

namespace {

TextShape wideShape(std::span<const uint8_t> field) {
  namespace lanes = little_endian_lanes;
  TextShape shape;
  const uint8_t* units = field.data();
  const size_t count = field.size() / 2;
  size_t u = 0;
  while (u < count) {
    // Words of units, where the host reads them as lanes: none zero, none a
    // surrogate, none a control character.
    if (count - u >= 4) {
      const size_t plain = lanes::plainTextPrefix(units + 2 * u, 2 * (count - u), true);
      if (plain != 0) {
        u += plain / 2;
        continue;
      }
    }
    const uint32_t unit = utf16::unitAt(units, u);
    if (unit == 0) break;
    if (unit < 0x20) shape.controls |= 1u << unit;
    if (utf16::unpairedAt(units, u, count)) {
      shape.wellFormed = false;
      ++u;
    } else {
      u += unit - 0xD800 <= 0x3FF ? 2 : 1;
    }
  }
  const size_t end = std::min(u, count);
  shape.empty = end == 0 && count > 0;
  shape.filled = end == count;
  shape.padded = lanes::zeroBytesOnly(field.data() + 2 * end, field.size() - 2 * end);
  return shape;
}

TextShape narrowShape(std::span<const uint8_t> field) {
  namespace lanes = little_endian_lanes;
  TextShape shape;
  // Words at once while no byte is below 0x20: no zero that ends the text,
  // no control character.
  size_t end = lanes::plainTextPrefix(field.data(), field.size(), false);
  while (end < field.size() && field[end] != 0) {
    if (field[end] < 0x20) shape.controls |= 1u << field[end];
    ++end;
  }
  shape.empty = end == 0 && !field.empty();
  shape.filled = end == field.size();
  shape.padded = lanes::zeroBytesOnly(field.data() + end, field.size() - end);
  return shape;
}

}  // namespace

bool StoreView::zeroBytes(uint64_t at, uint64_t length) const {
  if (at + length > index_.size()) return false;
  return little_endian_lanes::zeroBytesOnly(index_.data() + at, static_cast<size_t>(length));
}

uint64_t StoreView::zerosEnd(uint64_t at) const {
  if (at >= index_.size()) return index_.size();
  const auto nonZero = std::find_if(index_.begin() + static_cast<std::ptrdiff_t>(at), index_.end(),
                                    [](uint8_t byte) { return byte != 0; });
  return static_cast<uint64_t>(nonZero - index_.begin());
}

RecordPlace StoreView::recordPlace(uint32_t dataOffset) const {
  RecordPlace place;
  place.offset = dataOffset;
  if (uint64_t{dataOffset} + kRecordHeaderSize > data_.size()) return place;
  place.textLength =
      recordTextSize(layout_, loadU32Le(data_.data() + dataOffset + kRecordLengthOffset));
  place.fit = uint64_t{dataOffset} + kRecordHeaderSize + place.textLength <= data_.size()
                  ? RecordPlace::Fit::Whole
                  : RecordPlace::Fit::CutShort;
  return place;
}

bool StoreView::recordReservedZero(const RecordPlace& place) const {
  return little_endian_lanes::zeroBytesOnly(data_.data() + place.offset, kRecordLengthOffset);
}

std::span<const uint8_t> StoreView::recordTextToCheck(const RecordPlace& place) const {
  return data_.subspan(place.offset + kRecordHeaderSize,
                       std::min(place.textLength, kTextCheckLimit));
}

TextShape StoreView::textShape(std::span<const uint8_t> field) const {
  return layout_ == StoreLayout::Current ? wideShape(field) : narrowShape(field);
}

StoredRow StoreView::storedRow(uint32_t at, const RecordPlace& place) const {
  StoredRow row;
  row.timestamp = static_cast<int64_t>(uint64_t{timestamp(at)});
  row.entryNumber = entryNumber(at);
  row.entryField = entryField(at);
  row.recordFlag = data_[place.offset + kRecordFlagOffset];
  row.recordField = data_.subspan(place.offset + kRecordHeaderSize, place.textLength);
  return row;
}
