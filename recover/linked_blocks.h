#ifndef RECOVER_LINKED_BLOCKS_H_
#define RECOVER_LINKED_BLOCKS_H_

#include <cstdint>
#include <vector>

#include "recover/chain_survey.h"
#include "recover/fit.h"
#include "recover/store_view.h"

// Block headers outside the chain that link to one another: the part of a
// chain that a damaged link cut off still holds together by its own links.
// The store's chain is one path, each header linked to by one other at
// most; bytes misread as headers link into it here and there. So of the
// links to one header only the one with the longest path behind it counts,
// each header is weighed by the headers on the path through it, overlapping
// blocks go to the longer path, and what is kept places its blocks when it
// lies on a path of kLinkedHeaders headers or more, whatever their records
// say (a data file cut short leaves most of a lost block's records gone), or
// on one a header shorter whose entries bear out a few records.
class LinkedBlocks {
 public:
  // Headers on a path, the first included, before it places blocks. Paths
  // of three made of headers misread in a cut index placed blocks on the
  // stores measured; of four, none that survive the checks.
  static constexpr uint32_t kLinkedHeaders = 4;
  // A path one header shorter places its blocks where their entries bear
  // out this many different records: where the data file is cut short, a
  // lost chain of three blocks keeps a few; a path misread from other bytes
  // reads its dataOffsets from other bytes too, and seldom meets a record.
  static constexpr uint32_t kRecordsOnAShortPath = 3;
  // Links read for each KiB of the index before it is taken for one that
  // is not a store's: the stores measured hold 1.5 to 6, nearly all of them
  // misread.
  static constexpr uint64_t kLinksPerKiB = 16;
  // Headers counted each way along the path through a header: a header
  // misread inside a block joins a chain somewhere along it, and its path is
  // shorter than the chain's own.
  static constexpr uint32_t kLongestWeighed = 64;

  LinkedBlocks(const EntryFit& fit, const ChainSurvey& chain);

  // The header at `header` belongs to a chain of linked blocks.
  bool linked(uint32_t header) const;
  // The first such header at `from` or after it that another of them links
  // to, or `limit` when none lies before `limit`. The first header of a
  // chain has only its own links to show: a header misread inside a block
  // whose header was lost can link into the chain where that block did.
  uint32_t nextFrom(uint32_t from, uint32_t limit) const;
  // The first header at `from` or after it that belongs to a chain of
  // linked blocks, or `limit` when none lies before `limit`.
  uint32_t linkedFrom(uint32_t from, uint32_t limit) const;
  // `header` lies inside an entry that, with the entries before and after
  // it in its reading, bears out three different records: inside a block
  // whose records survive, where a true header never lies.
  bool insideEntries(uint32_t header) const;

 private:
  // A header outside the chain that a block can have: it counts entries
  // that fit in the index.
  bool blockHeader(uint32_t header) const;
  // The same for a header that fits in the index, past its header.
  bool countsEntriesHere(uint32_t header) const;
  // `header`, which is such a header, links to another whose block lies
  // apart from its own; returns that header, or 0.
  uint32_t linkedNext(uint32_t header) const;
  const EntryFit& fit_;
  const StoreView& view_;
  const ChainSurvey& chain_;
  std::vector<uint32_t> headers_;  // sorted
  std::vector<uint32_t> ledTo_;    // those another links to, sorted
};

#endif  // RECOVER_LINKED_BLOCKS_H_
