#ifndef RECOVER_RECORD_SPANS_H_
#define RECOVER_RECORD_SPANS_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "store/store_format.h"

// The records a reading of the index leads to must not overlap one another:
// entries may share a record, but no two records share a byte. A reading
// out of step leads to "records" read from the middle of others, with
// lengths taken from text bytes, that overlap what is around them; the
// true reading's records lie apart (but for kRunOn bytes).
//
// Records are compared in groups of kGroup, one after another, which keeps
// the memory fixed and the cost linear in the reading.
class RecordSpans {
 public:
  static constexpr size_t kGroup = 64;
  // Bytes one record's length may run on into the next record: a writer
  // that counts a byte or a terminator it does not write makes every
  // record run on so into the next one's header, never past it. A length
  // read from text runs on far past.
  static constexpr uint64_t kRunOn = kRecordHeaderSize;

  // Adds the record at [begin, end); false once any two records added
  // (within a group) overlap.
  bool add(uint64_t begin, uint64_t end);
  bool apart() const { return apart_; }

 private:
  struct Span {
    uint64_t begin;
    uint64_t end;
  };
  Span spans_[kGroup];  // sorted by begin
  size_t count_ = 0;
  bool apart_ = true;
};

// The records a reading leads to, one entry after another: how many of its
// entries lead to one, how many different records that makes, and whether
// they lie apart. A record met again counts once, wherever it comes back:
// read out of step over texts of a few names, the same characters lead to
// the same two or three "records" again and again, in any order.
class RecordsMet {
 public:
  // Different records are told up to this many: no rule asks for more, and
  // readings are compared over eight entries.
  static constexpr uint32_t kTold = 8;

  void add(uint32_t offset, uint64_t end) {
    spans_.add(offset, end);
    if (records_ < kTold && std::find(told_, told_ + records_, offset) == told_ + records_) {
      told_[records_++] = offset;
    }
    ++withRecord_;
  }
  uint32_t withRecord() const { return withRecord_; }
  uint32_t records() const { return records_; }
  bool apart() const { return spans_.apart(); }

 private:
  RecordSpans spans_;
  uint32_t withRecord_ = 0;
  uint32_t records_ = 0;
  uint32_t told_[kTold] = {};
};

#endif  // RECOVER_RECORD_SPANS_H_
