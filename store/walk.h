#ifndef STORE_WALK_H_
#define STORE_WALK_H_

#include <cstdint>

#include "store/byte_buffer.h"
#include "store/layout.h"

namespace walk_detail {

struct BlockHeader {
  uint32_t nextBlock;
  int16_t entryCount;
};

uint32_t readFirstBlock(ByteBuffer& indexBuffer);
// Number of distinct blocks the chain from `firstBlock` visits before it ends
// at offset 0, at an offset past the index, or back at a block it has already
// visited. Constant memory, however the chain is built.
uint64_t countChainBlocks(ByteBuffer& indexBuffer, uint32_t firstBlock);
BlockHeader readBlockHeader(ByteBuffer& indexBuffer, uint32_t offset);
// Reads the entry at the index cursor and joins its data record.
MessageRow readRow(ByteBuffer& indexBuffer, ByteBuffer& dataBuffer, StoreLayout layout,
                   uint64_t ordinal);

}  // namespace walk_detail

// Follows the block chain of the index and hands every entry, joined with its
// data record, to `onRow(const MessageRow&)`, in chain order. Returns the
// number of entries visited. Damaged contents give zero values and empty
// texts, never an error; a chain that returns to a block already visited
// ends there.
template <typename OnRow>
uint64_t walkStore(ByteBuffer& indexBuffer, ByteBuffer& dataBuffer, StoreLayout layout,
                   OnRow&& onRow) {
  uint64_t ordinal = 0;
  uint32_t block = walk_detail::readFirstBlock(indexBuffer);
  for (uint64_t blocksLeft = walk_detail::countChainBlocks(indexBuffer, block); blocksLeft > 0;
       --blocksLeft) {
    const walk_detail::BlockHeader header = walk_detail::readBlockHeader(indexBuffer, block);
    for (int32_t i = 0; i < header.entryCount; ++i) {
      const MessageRow row = walk_detail::readRow(indexBuffer, dataBuffer, layout, ++ordinal);
      onRow(row);
    }
    block = header.nextBlock;
  }
  return ordinal;
}

#endif  // STORE_WALK_H_
