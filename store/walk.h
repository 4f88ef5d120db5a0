#ifndef STORE_WALK_H_
#define STORE_WALK_H_

#include <cstdint>

#include "store/byte_buffer.h"
#include "store/message_row.h"
#include "store/store_format.h"

// The two fields of a block header the walk reads.
struct BlockHeader {
  uint32_t nextBlock;
  int16_t entryCount;
};

namespace walk_detail {

uint32_t readFirstBlock(ByteBuffer& indexBuffer);
// Number of distinct blocks the chain from `firstBlock` visits before it ends
// at offset 0, at an offset past the index, or back at a block it has already
// visited. Constant memory, however the chain is built.
uint64_t countChainBlocks(ByteBuffer& indexBuffer, uint32_t firstBlock);
BlockHeader readBlockHeader(ByteBuffer& indexBuffer, uint32_t offset);
// Reads the entry at the index cursor and its data record.
StoredRow readStoredRow(ByteBuffer& indexBuffer, ByteBuffer& dataBuffer, StoreLayout layout,
                        uint64_t ordinal);

}  // namespace walk_detail

// Calls `onBlock(uint32_t offset, const BlockHeader&)` for each block of the
// chain, in the order the export visits them, with the index cursor where
// the block's entries are read from. Returns the number of blocks. A chain
// ends at a nextBlock of 0, at an offset past the index, or when it comes
// back to a block already visited; the blocks are those the walk visits
// whatever the damage, so every program that follows the chain sees the
// same blocks.
template <typename OnBlock>
uint64_t forEachChainBlock(ByteBuffer& indexBuffer, OnBlock&& onBlock) {
  uint32_t block = walk_detail::readFirstBlock(indexBuffer);
  const uint64_t blocks = walk_detail::countChainBlocks(indexBuffer, block);
  for (uint64_t left = blocks; left > 0; --left) {
    const BlockHeader header = walk_detail::readBlockHeader(indexBuffer, block);
    onBlock(block, header);
    block = header.nextBlock;
  }
  return blocks;
}

// A stored row with its text fields decoded as the layout says.
MessageRow decodeStoredRow(const StoredRow& stored, StoreLayout layout);

// Follows the block chain of the index and hands every entry, with its data
// record, to `onRow(const StoredRow&)`, in chain order. Returns the number of
// entries visited. Damaged contents give zero values and empty fields, never
// an error; a chain that returns to a block already visited ends there.
template <typename OnStoredRow>
uint64_t walkStoredRows(ByteBuffer& indexBuffer, ByteBuffer& dataBuffer, StoreLayout layout,
                        OnStoredRow&& onRow) {
  uint64_t ordinal = 0;
  forEachChainBlock(indexBuffer, [&](uint32_t, const BlockHeader& header) {
    for (int32_t i = 0; i < header.entryCount; ++i) {
      const StoredRow row = walk_detail::readStoredRow(indexBuffer, dataBuffer, layout, ++ordinal);
      onRow(row);
    }
  });
  return ordinal;
}

// The same walk with every entry joined and decoded, handed to
// `onRow(const MessageRow&)`.
template <typename OnRow>
uint64_t walkStore(ByteBuffer& indexBuffer, ByteBuffer& dataBuffer, StoreLayout layout,
                   OnRow&& onRow) {
  return walkStoredRows(indexBuffer, dataBuffer, layout, [&onRow, layout](const StoredRow& stored) {
    const MessageRow row = decodeStoredRow(stored, layout);
    onRow(row);
  });
}

#endif  // STORE_WALK_H_
