#include "recover/record_spans.h"

bool RecordSpans::add(uint64_t begin, uint64_t end) {
  if (!apart_) return false;
  if (count_ == kGroup) count_ = 0;
  size_t i = count_;
  while (i > 0 && spans_[i - 1].begin > begin) --i;
  // The same record again is no overlap.
  if (i > 0 && spans_[i - 1].begin == begin) return true;
  // A length may run on into the next record's header, but no two headers
  // share a byte: readings one byte apart meet "records" of no text.
  if ((i > 0 &&
       (spans_[i - 1].end > begin + kRunOn || spans_[i - 1].begin + kRecordHeaderSize > begin)) ||
      (i < count_ &&
       (end > spans_[i].begin + kRunOn || begin + kRecordHeaderSize > spans_[i].begin))) {
    apart_ = false;
    return false;
  }
  for (size_t j = count_; j > i; --j) spans_[j] = spans_[j - 1];
  spans_[i] = {begin, end};
  ++count_;
  return true;
}
