#include "store/file_path.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "output/csv_writer.h"
#include "store/byte_buffer.h"
#include "tests/test_support.h"

namespace {

// A name with a space and characters outside any 8-bit code page loads and
// is written to by its UTF-8 text: on Windows, by its wide form.
TEST(FilePath, OpensNamesBeyondAscii) {
  const std::string name = "store \xC3\xA9t\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x93\xA6";
  ScopedTempDir dir;
  const std::filesystem::path folder = dir.path() / pathFromUtf8(name);
  std::filesystem::create_directory(folder);
  EXPECT_EQ(name, utf8Of(folder.filename()));
  writeFile(folder / pathFromUtf8(name + ".idx"), "index");

  ByteBuffer index;
  ASSERT_EQ(5u, index.loadFile(folder / pathFromUtf8(name + ".idx")));
  const std::optional<FileIdentity> keep[] = {index.loadedFrom()};
  CsvRowWriter csv;
  ASSERT_TRUE(csv.open(folder / pathFromUtf8(name + ".csv"), keep));
  EXPECT_TRUE(csv.close());
  EXPECT_TRUE(std::filesystem::is_regular_file(folder / pathFromUtf8(name + ".csv")));
}

#if defined(_WIN32)
// Windows allows a name that is not well-formed UTF-16; it still converts.
TEST(FilePath, UnpairedSurrogateBecomesReplacement) {
  EXPECT_EQ("a\xEF\xBF\xBDz", utf8Of(std::filesystem::path(L"a\xD800z")));
}
#endif

}  // namespace
