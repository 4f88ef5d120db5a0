#include "store/walk.h"

#include "store/store_format.h"
#include "store/text_fields.h"

namespace walk_detail {
namespace {

bool endsChain(const ByteBuffer& indexBuffer, uint32_t offset) {
  // An offset equal to the size is a block whose reads all fail: it is
  // visited, and its nextBlock of 0 ends the chain after it.
  return offset == 0 || offset > indexBuffer.size();
}

// A block's nextBlock depends on its offset alone, so the chain is the
// sequence x, next(x), next(next(x)), ...
uint32_t nextBlockOf(ByteBuffer& indexBuffer, uint32_t offset) {
  indexBuffer.seek(offset);
  return indexBuffer.readU32();
}

}  // namespace

uint32_t readFirstBlock(ByteBuffer& indexBuffer) {
  // Each step follows the buffer's rules, so an index shorter than 76 bytes
  // takes firstBlock from wherever the failed seek and skip leave the cursor.
  indexBuffer.seek(kIndexHeaderSeek);
  indexBuffer.skip(kIndexHeaderSkip);
  return indexBuffer.readU32();
}

uint64_t countChainBlocks(ByteBuffer& indexBuffer, uint32_t firstBlock) {
  // Brent's cycle detection: O(1) memory, where a visited set could need a
  // bit for each of 4 GiB of possible offsets.
  if (endsChain(indexBuffer, firstBlock)) return 0;
  uint64_t power = 1;
  uint64_t cycleLength = 1;
  uint64_t steps = 1;  // index of `hare` in the sequence
  uint32_t tortoise = firstBlock;
  uint32_t hare = nextBlockOf(indexBuffer, firstBlock);
  while (hare != tortoise) {
    if (endsChain(indexBuffer, hare)) return steps;
    if (power == cycleLength) {
      tortoise = hare;
      power *= 2;
      cycleLength = 0;
    }
    hare = nextBlockOf(indexBuffer, hare);
    ++steps;
    ++cycleLength;
  }

  // The chain loops with period cycleLength; find where the loop begins.
  tortoise = firstBlock;
  hare = firstBlock;
  for (uint64_t i = 0; i < cycleLength; ++i) hare = nextBlockOf(indexBuffer, hare);
  uint64_t tail = 0;
  while (tortoise != hare) {
    tortoise = nextBlockOf(indexBuffer, tortoise);
    hare = nextBlockOf(indexBuffer, hare);
    ++tail;
  }
  return tail + cycleLength;
}

BlockHeader readBlockHeader(ByteBuffer& indexBuffer, uint32_t offset) {
  BlockHeader header{};
  indexBuffer.seek(offset);
  header.nextBlock = indexBuffer.readU32();
  indexBuffer.skip(4);
  header.entryCount = indexBuffer.readI16();
  indexBuffer.skip(7);
  return header;
}

StoredRow readStoredRow(ByteBuffer& indexBuffer, ByteBuffer& dataBuffer, StoreLayout layout,
                        uint64_t ordinal) {
  StoredRow row;
  row.ordinal = ordinal;

  indexBuffer.skip(1);
  const uint32_t dataOffset = indexBuffer.readU32();
  // Widened with zero high bits: stored values from 2^31 up are dates after
  // 2038, never before 1970.
  row.timestamp = static_cast<int64_t>(uint64_t{indexBuffer.readU32()});
  row.entryNumber = indexBuffer.readU32();
  row.entryField = indexBuffer.readView(entryTextSize(layout));

  // The data cursor is never reset: an offset past the data file leaves it
  // where the previous record's reads ended, and the record is read there.
  dataBuffer.seek(dataOffset);
  dataBuffer.skip(2);
  dataBuffer.skip(4);
  const uint32_t recordLength = dataBuffer.readU32();
  row.recordFlag = dataBuffer.readU8();
  // A legacy length of 0 asks for more than any file holds: the text is empty.
  row.recordField = dataBuffer.readView(recordTextSize(layout, recordLength));
  return row;
}

}  // namespace walk_detail

MessageRow decodeStoredRow(const StoredRow& stored, StoreLayout layout) {
  const bool current = layout == StoreLayout::Current;
  MessageRow row;
  row.ordinal = stored.ordinal;
  row.timestamp = stored.timestamp;
  row.entryNumber = stored.entryNumber;
  row.entryText = current ? wideFieldText(stored.entryField) : narrowFieldText(stored.entryField);
  row.recordFlag = stored.recordFlag;
  row.recordText =
      current ? wideFieldText(stored.recordField) : narrowFieldText(stored.recordField);
  return row;
}
