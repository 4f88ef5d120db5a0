// Files at the edge of what a 32-bit length can hold. Sparse files keep the
// disk cost low; the loads still read every byte.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>

#include "store/byte_buffer.h"
#include "tests/test_support.h"

namespace fs = std::filesystem;

namespace {

// A sparse file of `size` bytes whose last byte is 'Z'.
void makeSparseFile(const fs::path& path, uint64_t size) {
  writeSparseFile(path, size, {{size - 1, "Z"}});
}

TEST(LargeFile, LoadsWholeUpToTheLargest32BitLength) {
  ScopedTempDir dir;
  for (const uint64_t size : {uint64_t{3} << 30, (uint64_t{1} << 32) - 1}) {
    SCOPED_TRACE(size);
    makeSparseFile(dir / "big", size);
    ByteBuffer buffer;
    ASSERT_EQ(size, buffer.loadFile((dir / "big").string()));
    EXPECT_EQ(size, buffer.size());
    EXPECT_EQ(0, buffer.data()[0]);
    EXPECT_EQ('Z', buffer.data()[size - 1]);
    buffer = ByteBuffer();
    fs::remove(dir / "big");
  }
}

TEST(LargeFile, FourGibOrMoreIsRefusedWithoutHoldingIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ScopedTempDir dir;
  makeSparseFile(dir / "4g", uint64_t{1} << 32);
  makeSparseFile(dir / "4g+1", (uint64_t{1} << 32) + 1);
  // In a fresh process, so that its peak memory is this load's alone.
  EXPECT_EXIT(
      {
        ByteBuffer buffer;
        const bool refused = buffer.loadFile((dir / "4g").string()) == 0 &&
                             buffer.loadFile((dir / "4g+1").string()) == 0 && buffer.size() == 0;
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        const bool small = usage.ru_maxrss < 512 * 1024;  // KiB
        std::exit(refused && small ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
