// zandrel-recover, run in a scratch folder: what it writes to
// zandrel-recovered.csv and stdout, and that it fails as the export does.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/store_builder.h"
#include "tests/test_support.h"

namespace fs = std::filesystem;

namespace {

ProgramRun runRecover(const fs::path& folder, const std::vector<std::string>& switches = {}) {
  std::vector<std::string> argv{"zandrel-recover"};
  argv.insert(argv.end(), switches.begin(), switches.end());
  RunSettings settings;
  settings.program = ZANDREL_RECOVER_PATH;
  return runProgram(folder, argv, settings);
}

// Two blocks of entries; the second is cut from the chain when `cut`.
StoreBuilder twoBlockStore(StoreLayout layout, bool cut) {
  StoreBuilder store(layout);
  const uint32_t hello = store.addRecord("hello, \"you\"", 1);
  const uint32_t bye = store.addRecord("bye\r\nnow", 2);
  const std::vector<uint32_t> at = store.chainBlocks(
      {{{hello, 1000000000, 7, "Ann"}, {bye, 1000000060, 8, "Bob"}},
       {{bye, 1000000120, 9, "Cy"}, {hello, 1000000180, 10, "Dee"}, {bye, 1000000240, 11, "Eve"}}},
      {0, 1});
  if (cut) store.setNextBlock(at[0], 0);
  return store;
}

// The export's file of the whole store is the export's file of the cut one
// followed by the recovered file: the same lines, byte for byte.
TEST(Recover, WritesWhatTheChainLostInTheExportFormat) {
  for (const StoreLayout layout : {StoreLayout::Current, StoreLayout::Legacy}) {
    const std::vector<std::string> switches = layout == StoreLayout::Legacy
                                                  ? std::vector<std::string>{"/old"}
                                                  : std::vector<std::string>{};
    SCOPED_TRACE(switches.empty() ? "current" : "legacy");
    ScopedTempDir whole;
    twoBlockStore(layout, false).writeFiles(whole.path());
    ASSERT_EQ(0, runExport(whole.path(), switches).status);
    ScopedTempDir cut;
    const StoreBuilder cutStore = twoBlockStore(layout, true);
    cutStore.writeFiles(cut.path());
    ASSERT_EQ(0, runExport(cut.path(), switches).status);

    const ProgramRun result = runRecover(cut.path(), switches);
    EXPECT_EQ(0, result.status);
    EXPECT_EQ("", result.err);
    EXPECT_NE(std::string::npos, result.out.find("The chain holds 1 block and 2 entries"))
        << result.out;
    EXPECT_NE(std::string::npos,
              result.out.find("Found outside the chain: 3 entries in 1 place, written to "
                              "zandrel-recovered.csv.\n"
                              "  1 block links to no other (3 entries)\n"
                              "The places:\n"
                              "  at byte "))
        << result.out;
    EXPECT_EQ(readFile(whole / "zandrel.csv"),
              readFile(cut / "zandrel.csv") + readFile(cut / "zandrel-recovered.csv"));
    // The store is only read.
    EXPECT_EQ(cutStore.index(), readFile(cut / (StoreBuilder::baseName(layout) + ".idx")));
    EXPECT_EQ(cutStore.data(), readFile(cut / (StoreBuilder::baseName(layout) + ".dat")));
  }
}

TEST(Recover, UndamagedStoreGivesAnEmptyFile) {
  ScopedTempDir dir;
  twoBlockStore(StoreLayout::Current, false).writeFiles(dir.path());
  const ProgramRun result = runRecover(dir.path());
  EXPECT_EQ(0, result.status);
  EXPECT_EQ(
      "The chain holds 2 blocks and 5 entries: what zandrel-export writes.\n"
      "It ends at a block that links to no other.\n"
      "Found outside the chain: no entries.\n"
      "No signs of damage.\n",
      result.out);
  EXPECT_EQ("", readFile(dir / "zandrel-recovered.csv"));
}

// A store that cannot be loaded fails with the export's line and status, and
// a recovered file that is a link to a store file is refused, never emptied.
TEST(Recover, FailsAsTheExportDoes) {
  const struct {
    const char* name;
    void (*prepare)(const fs::path& dir);
  } cases[] = {
      {"no index", [](const fs::path&) {}},
      {"no data file",
       [](const fs::path& dir) {
         twoBlockStore(StoreLayout::Current, true).writeFiles(dir);
         fs::remove(dir / "zandrel5.dat");
       }},
      {"empty index",
       [](const fs::path& dir) {
         twoBlockStore(StoreLayout::Current, true).writeFiles(dir);
         writeFile(dir / "zandrel5.idx", "");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir;
    c.prepare(dir.path());
    const ProgramRun exported = runExport(dir.path());
    const ProgramRun recovered = runRecover(dir.path());
    EXPECT_NE(0, recovered.status);
    EXPECT_EQ(exported.status, recovered.status);
    EXPECT_EQ(exported.err, recovered.err);
    EXPECT_EQ("", recovered.out);
    EXPECT_FALSE(fs::exists(dir / "zandrel-recovered.csv"));
  }

  ScopedTempDir dir;
  const StoreBuilder store = twoBlockStore(StoreLayout::Current, true);
  store.writeFiles(dir.path());
  fs::create_symlink("zandrel5.idx", dir / "zandrel-recovered.csv");
  const ProgramRun result = runRecover(dir.path());
  EXPECT_EQ(255, result.status);
  EXPECT_EQ("unable to open zandrel-recovered.csv\n", result.err);
  EXPECT_EQ(store.index(), readFile(dir / "zandrel5.idx"));
}

}  // namespace
