#ifndef RECOVER_OFFSET_SORT_H_
#define RECOVER_OFFSET_SORT_H_

#include <cstdint>
#include <span>

// Sorts index offsets ascending. The link pass sorts a few hundred
// thousand of them on a large store, where a sort by comparison spends
// most of its time on mispredicted branches: three passes of eleven bits
// each go over the offsets without one.
void sortOffsets(std::span<uint32_t> offsets);

#endif  // RECOVER_OFFSET_SORT_H_
