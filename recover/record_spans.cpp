/*
 * Keeps a group of spans sorted by begin and refuses the first overlap for good.
 */
#include "recover/record_spans.h"

bool RecordSpans::add(uint64_t begin, uint64_t end) {
  if (!apart_) return false;
  if (count_ == kGroup) count_ = 0;
  size_t i = count_;
  while (i > 0 && spans_[i - 1].begin > begin) --i;
  // The same record again is no overlap.
  if (i > 0 && spans_[i - 1].begin == begin) return true;
  // Spans kept are already apart, so only the two neighbours can overlap the new one.
  if ((i > 0 && spans_[i - 1].end > begin + kRunOn) ||
      (i < count_ && end > spans_[i].begin + kRunOn)) {
    apart_ = false;
    return false;
  }
  for (size_t j = count_; j > i; --j) spans_[j] = spans_[j - 1];
  spans_[i] = {begin, end};
  ++count_;
  return true;
}
