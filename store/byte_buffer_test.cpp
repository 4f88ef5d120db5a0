#include "store/byte_buffer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/test_support.h"

namespace {

ByteBuffer bufferOf(const std::vector<uint8_t>& bytes) {
  ByteBuffer buffer;
  buffer.assign(bytes);
  return buffer;
}

TEST(ByteBuffer, NumbersAreLittleEndianAtAnyOffset) {
  ByteBuffer u32 = bufferOf({0x01, 0x02, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF});
  EXPECT_EQ(513u, u32.readU32());
  EXPECT_EQ(4294967295u, u32.readU32());

  ByteBuffer i16 = bufferOf({0xFF, 0xFF, 0x00, 0x80, 0xFF, 0x7F, 0xFF});
  EXPECT_EQ(-1, i16.readI16());
  EXPECT_EQ(-32768, i16.readI16());
  EXPECT_EQ(32767, i16.readI16());
  EXPECT_EQ(255, i16.readU8());

  ByteBuffer unaligned = bufferOf({0x00, 0x01, 0x02, 0x00, 0x00});
  unaligned.skip(1);
  EXPECT_EQ(513u, unaligned.readU32());
  EXPECT_EQ(5u, unaligned.cursor());
}

TEST(ByteBuffer, FailedReadLeavesCursor) {
  ByteBuffer buffer = bufferOf({0, 0, 0, 0, 0, 0, 0, 0, 0x34, 0x12});
  buffer.skip(8);
  EXPECT_EQ(0u, buffer.readU32());
  EXPECT_EQ(8u, buffer.cursor());
  // The narrower read still takes the two bytes the wider one could not.
  EXPECT_EQ(0x1234, buffer.readI16());
  EXPECT_EQ(10u, buffer.cursor());
  EXPECT_EQ(0, buffer.readU8());
  EXPECT_EQ(0, buffer.readI16());
  EXPECT_EQ(10u, buffer.cursor());
}

TEST(ByteBuffer, SkipAndSeekMoveOnlyWithinTheBuffer) {
  ByteBuffer buffer = bufferOf(std::vector<uint8_t>(10));
  buffer.skip(8);
  buffer.skip(5);  // not clamped to the end
  EXPECT_EQ(8u, buffer.cursor());
  buffer.skip(2);
  EXPECT_EQ(10u, buffer.cursor());

  EXPECT_TRUE(buffer.seek(3));
  EXPECT_FALSE(buffer.seek(11));
  EXPECT_EQ(3u, buffer.cursor());
  EXPECT_TRUE(buffer.seek(10));
  EXPECT_EQ(10u, buffer.cursor());
  EXPECT_EQ(0u, buffer.remaining());
}

TEST(ByteBuffer, ReadBytesGivesAWholeFieldOrNone) {
  ByteBuffer buffer = bufferOf({0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
  buffer.skip(8);
  EXPECT_EQ(nullptr, buffer.readBytes(3));
  EXPECT_EQ(8u, buffer.cursor());
  EXPECT_EQ(nullptr, buffer.readBytes(0));
  EXPECT_EQ(nullptr, buffer.readBytes(4294967295u));  // refused before any allocation
  EXPECT_EQ(8u, buffer.cursor());

  const std::unique_ptr<uint8_t[]> field = buffer.readBytes(2);
  ASSERT_NE(nullptr, field);
  EXPECT_EQ(8, field[0]);
  EXPECT_EQ(9, field[1]);
  EXPECT_EQ(10u, buffer.cursor());
}

TEST(ByteBuffer, EmptyBufferReadsNothing) {
  ByteBuffer buffer;
  EXPECT_EQ(0u, buffer.size());
  EXPECT_EQ(0u, buffer.readU32());
  EXPECT_EQ(0, buffer.readI16());
  EXPECT_EQ(0, buffer.readU8());
  EXPECT_TRUE(buffer.readView(1).empty());
  EXPECT_TRUE(buffer.seek(0));
  EXPECT_FALSE(buffer.seek(1));
}

TEST(ByteBuffer, LoadFileHoldsTheWholeFile) {
  ScopedTempDir dir;
  writeFile(dir / "ten", "0123456789");
  ByteBuffer buffer;
  EXPECT_EQ(10u, buffer.loadFile((dir / "ten").string()));
  EXPECT_EQ(10u, buffer.size());
  EXPECT_EQ(0u, buffer.cursor());
  EXPECT_EQ('9', buffer.data()[9]);
}

TEST(ByteBuffer, FailedLoadLeavesTheBufferEmpty) {
  ScopedTempDir dir;
  writeFile(dir / "ten", "0123456789");
  writeFile(dir / "empty", "");
  std::filesystem::create_directory(dir / "folder");

  for (const char* name : {"missing", "empty", "folder"}) {
    SCOPED_TRACE(name);
    ByteBuffer buffer;
    ASSERT_EQ(10u, buffer.loadFile((dir / "ten").string()));
    buffer.skip(4);
    EXPECT_EQ(0u, buffer.loadFile((dir / name).string()));
    EXPECT_EQ(0u, buffer.size());
    EXPECT_EQ(0u, buffer.cursor());
    EXPECT_EQ(0u, buffer.readU8());
  }
}

}  // namespace
