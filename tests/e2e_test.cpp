// The built program, run in a scratch folder: bytes on stdout, stderr and in
// zandrel.csv, and the exit status.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "output/csv_date.h"
#include "store/walk.h"
#include "support/sample_store.h"
#include "support/store_builder.h"
#include "tests/test_support.h"

namespace fs = std::filesystem;

namespace {

// A store of three entries; the third gives the dump line of the worked
// example, the first the CSV line of the worked example.
StoreBuilder exampleStore(StoreLayout layout) {
  // The two records are stored once each; entries refer to them by the value addRecord returns, so
  // the second and third entry share "hello".
  StoreBuilder store(layout);
  const uint32_t see = store.addRecord("see \"page 2\"\rnow", 1);
  const uint32_t hello = store.addRecord("hello", 1);
  // Each entry is record, timestamp, entry number and entry text. The second argument lists the
  // blocks in the order the chain links them, which makes the lone entry of the second block come
  // out third.
  store.chainBlocks(
      {{{see, 1000000000, 7, "news"}, {hello, 0, 0, ""}}, {{hello, 1000000000, 7, "news"}}},
      {0, 1});
  return store;
}

StoreBuilder emptyStore(StoreLayout layout) {
  StoreBuilder store(layout);
  // No block is chained, so there is nothing to export. The record still gives the data file some
  // bytes, because an empty data file is reported as one that cannot be opened.
  store.addRecord("unused");
  return store;
}

void setOldTime(const fs::path& path) {
  // 400 days back is far enough that any later write shows as a changed time, however coarse the
  // file system's clock is.
  fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(24 * 400));
}

TEST(Program, WorkedExamples) {
  ScopedTempDir dir;
  exampleStore(StoreLayout::Current).writeFiles(dir.path());
  ProgramRun result = runExportProgram(dir.path());
  EXPECT_EQ(0, result.status);
  EXPECT_EQ("3\n", result.out);
  EXPECT_EQ("", result.err);
  // 1000000000 seconds after the epoch is 01:46:40 UTC on 9 September 2001. Texts and dates are
  // quoted, numbers are not, a quote inside a text is doubled, its CR becomes a blank, and lines
  // end in CRLF.
  EXPECT_EQ(
      "\"09/09/2001 01:46:40\",\"news\",7,1,\"see \"\"page 2\"\" now\"\r\n"
      "\"01/01/1970 00:00:00\",\"\",0,1,\"hello\"\r\n"
      "\"09/09/2001 01:46:40\",\"news\",7,1,\"hello\"\r\n",
      readFile(dir / "zandrel.csv"));

  // The first run's file has to go, or the check at the end could not tell whether the dump wrote
  // one.
  fs::remove(dir / "zandrel.csv");
  result = runExportProgram(dir.path(), {"/dump"});
  EXPECT_EQ(0, result.status);
  EXPECT_EQ("3\n", result.out);
  // A dump line holds position, record flag, timestamp, entry number and the two text lengths,
  // then both texts with nothing between them. In "4 16newssee", 4 is the length of "news" and 16
  // that of the record text, its quotes and CR counted and kept raw.
  EXPECT_EQ(
      "1 1 1000000000 7 4 16newssee \"page 2\"\rnow\n"
      "2 1 0 0 0 5hello\n"
      "3 1 1000000000 7 4 5newshello\n",
      result.err);
  EXPECT_FALSE(fs::exists(dir / "zandrel.csv"));
}

TEST(Program, SwitchesChooseTheStoreAndTheOutput) {
  ScopedTempDir dir;
  // Both layouts lie in the same folder with different entry counts, so the number on stdout tells
  // which store was read.
  exampleStore(StoreLayout::Current).writeFiles(dir.path());  // 3 entries
  StoreBuilder legacy(StoreLayout::Legacy);
  legacy.chainBlocks({{{legacy.addRecord("old"), 0, 1, "x"}}}, {0});  // 1 entry
  legacy.writeFiles(dir.path());

  const struct {
    std::vector<std::string> argv;
    const char* count;
    bool dump;
  } cases[] = {
      {{"zandrel-export"}, "3\n", false},
      {{"zandrel-export", "/old"}, "1\n", false},
      {{"zandrel-export", "/dump"}, "3\n", true},
      {{"zandrel-export", "/old", "/dump"}, "1\n", true},
      {{"zandrel-export", "/dump", "/old", "/old", "unrelated"}, "1\n", true},
      {{"/old"}, "1\n", false},
      {{"zandrel-export", "/DUMP", "/Old", "//dump", "-dump", "/dump ", "/old/", ""}, "3\n", false},
  };
  // These lists are the whole argv, program name included. "/old" in the name's place still
  // selects the legacy store, while other case, extra characters or an empty argument match no
  // switch and are ignored.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.argv));
    // A file left by the previous case would make a dump look as if it had written the CSV.
    fs::remove(dir / "zandrel.csv");
    const ProgramRun result = runProgram(dir.path(), c.argv);
    EXPECT_EQ(0, result.status);
    EXPECT_EQ(c.count, result.out);
    EXPECT_EQ(c.dump, !result.err.empty());
    EXPECT_EQ(!c.dump, fs::exists(dir / "zandrel.csv"));
  }
}

TEST(Program, FirstFailureIsTheOnlyOneReported) {
  const StoreBuilder current = exampleStore(StoreLayout::Current);
  const struct {
    const char* name;
    bool index, data, emptyIndex, emptyData, csvFolder;
    std::vector<std::string> switches;
    const char* line;
  } cases[] = {
      {"both missing", false, false, false, false, false, {}, "unable to open zandrel5.idx\n"},
      {"both missing, legacy",
       false,
       false,
       false,
       false,
       false,
       {"/old"},
       "unable to open zandrel.idx\n"},
      {"data missing", true, false, false, false, false, {}, "unable to open zandrel5.dat\n"},
      {"index empty", true, true, true, false, false, {}, "unable to open zandrel5.idx\n"},
      {"data empty", true, true, false, true, false, {"/dump"}, "unable to open zandrel5.dat\n"},
      {"csv cannot open, data missing",
       true,
       false,
       false,
       false,
       true,
       {},
       "unable to open zandrel5.dat\n"},
      {"csv cannot open", true, true, false, false, true, {}, "unable to open zandrel.csv\n"},
  };
  // The rows pin the order of the checks: index, then data, then CSV. With the data file missing
  // and the CSV blocked, only the data file is named.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir;
    // An empty file gives the same message as a missing one.
    if (c.index) writeFile(dir / "zandrel5.idx", c.emptyIndex ? "" : current.index());
    if (c.data) writeFile(dir / "zandrel5.dat", c.emptyData ? "" : current.data());
    // A folder of that name cannot be opened for writing, whatever the user's permissions, root
    // included.
    if (c.csvFolder) fs::create_directory(dir / "zandrel.csv");
    const ProgramRun result = runExportProgram(dir.path(), c.switches);
    EXPECT_EQ(255, result.status);
    // No count is printed when the run fails before the export starts.
    EXPECT_EQ("", result.out);
    EXPECT_EQ(c.line, result.err);
  }
}

TEST(Program, ExistingCsvIsUntouchedUnlessTheExportRuns) {
  const StoreBuilder current = exampleStore(StoreLayout::Current);
  const struct {
    const char* name;
    bool index, data;
    std::vector<std::string> switches;
  } cases[] = {
      {"index missing", false, true, {}},
      {"data missing", true, false, {}},
      {"dump mode", true, true, {"/dump"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir;
    if (c.index) writeFile(dir / "zandrel5.idx", current.index());
    if (c.data) writeFile(dir / "zandrel5.dat", current.data());
    writeFile(dir / "zandrel.csv", "keep me\r\n");
    setOldTime(dir / "zandrel.csv");
    // The time is read back instead of computed, since the file system may have rounded the one
    // that was set.
    const auto time = fs::last_write_time(dir / "zandrel.csv");
    runExportProgram(dir.path(), c.switches);
    EXPECT_EQ("keep me\r\n", readFile(dir / "zandrel.csv"));
    // Equal contents alone would not reveal a rewrite with the same bytes.
    EXPECT_EQ(time, fs::last_write_time(dir / "zandrel.csv"));
  }
}

TEST(Program, StoreWithoutEntries) {
  for (const StoreLayout layout : {StoreLayout::Current, StoreLayout::Legacy}) {
    ScopedTempDir dir;
    emptyStore(layout).writeFiles(dir.path());
    // The export must empty an existing file even when it has no line to put in it.
    writeFile(dir / "zandrel.csv", "previous contents");
    // For the current layout "x" is passed, an argument that is no switch and changes nothing.
    const ProgramRun result =
        runExportProgram(dir.path(), {layout == StoreLayout::Legacy ? "/old" : "x"});
    EXPECT_EQ(0, result.status);
    EXPECT_EQ("0\n", result.out);
    EXPECT_EQ("", result.err);
    EXPECT_EQ("", readFile(dir / "zandrel.csv"));
  }
}

TEST(Program, FailedWriteIsReportedAfterTheCount) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  ScopedTempDir dir;
  exampleStore(StoreLayout::Current).writeFiles(dir.path());
  // Opening /dev/full succeeds and writing to it fails for lack of space, so the run gets past the
  // open check and fails only while writing.
  fs::create_symlink("/dev/full", dir / "zandrel.csv");
  const ProgramRun result = runExportProgram(dir.path());
  EXPECT_EQ(255, result.status);
  EXPECT_EQ("3\n", result.out);
  EXPECT_EQ("unable to write zandrel.csv\n", result.err);
}

TEST(Program, LoopingChainEnds) {
  ScopedTempDir dir;
  StoreBuilder store(StoreLayout::Current);
  const uint32_t record = store.addRecord("r");
  const uint32_t block = store.chainBlocks({{{record, 0, 1, "a"}, {record, 0, 2, "b"}}}, {0})[0];
  // The block names itself as its successor. The walk has to notice this and count its two entries
  // once; following the link blindly would never end.
  store.setNextBlock(block, block);
  store.writeFiles(dir.path());
  const ProgramRun result = runExportProgram(dir.path());
  EXPECT_EQ(0, result.status);
  EXPECT_EQ("2\n", result.out);
}

TEST(Program, RunningOutOfMemoryIsReported) {
  if (kAddressSanitizer) {
    GTEST_SKIP() << "the address sanitizer needs more address space than the limit allows";
  }
  ScopedTempDir dir;
  // One record of 64 Mi UTF-16 units: its text needs 64 MiB more than the
  // limit leaves once the files are loaded.
  StoreBuilder store(StoreLayout::Current);
  std::string units(size_t{128} << 20, '\0');
  // Setting every even byte makes each little-endian unit an 'A', one byte of text per unit: 128
  // MiB of record become 64 MiB of text.
  for (size_t i = 0; i < units.size(); i += 2) units[i] = 'A';
  store.chainBlocks(
      {{{store.addRawRecord(static_cast<uint32_t>(units.size()), 0, units), 0, 1, "big"}}}, {0});
  store.writeFiles(dir.path());
  // The dump builds every text as a value; the CSV export streams texts.
  RunSettings settings;
  // Of the 200 MiB, the data file takes 128. The 72 left must also hold the program itself, so the
  // 64 MiB text no longer fits.
  settings.addressSpaceLimit = uint64_t{200} << 20;
  const ProgramRun result = runExportProgram(dir.path(), {"/dump"}, settings);
  EXPECT_EQ(255, result.status);
  EXPECT_EQ("out of memory\n", result.err);
}

// The bundled examples are what the store tool makes, and convert to the
// outputs kept beside them.
TEST(Examples, MatchTheToolAndTheExpectedOutputs) {
  const fs::path examples = fs::path(ZANDREL_SOURCE_DIR) / "examples";
  for (const auto& [layout, name] :
       {std::pair{StoreLayout::Current, "current"}, std::pair{StoreLayout::Legacy, "legacy"}}) {
    SCOPED_TRACE(name);
    const fs::path folder = examples / name;
    const StoreBuilder store = sampleStore(layout);
    const std::string base = StoreBuilder::baseName(layout);
    // The bundled files are compared with the builder's bytes first, so the runs below, made on a
    // scratch copy, speak for the bundled store too.
    EXPECT_EQ(store.index(), readFile(folder / (base + ".idx")));
    EXPECT_EQ(store.data(), readFile(folder / (base + ".dat")));

    ScopedTempDir dir;
    store.writeFiles(dir.path());
    // The empty argument used for the current layout is ignored, which keeps one argument list for
    // both.
    const std::string old = layout == StoreLayout::Legacy ? "/old" : "";
    ProgramRun result = runExportProgram(dir.path(), {old});
    EXPECT_EQ(0, result.status);
    EXPECT_EQ(readFile(folder / "expected" / "count.txt"), result.out);
    EXPECT_EQ(readFile(folder / "expected" / "zandrel.csv"), readFile(dir / "zandrel.csv"));
    result = runExportProgram(dir.path(), {old, "/dump"});
    EXPECT_EQ(readFile(folder / "expected" / "dump.txt"), result.err);
  }
}

// A standard CSV reader gets five fields back from every line, equal to the
// row's values with CR shown as a blank.
TEST(Examples, CsvReaderGetsTheFieldsBack) {
  if (std::system("python3 -c 'import csv' >/dev/null 2>&1") != 0) GTEST_SKIP() << "no python3";
  for (const StoreLayout layout : {StoreLayout::Current, StoreLayout::Legacy}) {
    ScopedTempDir dir;
    const StoreBuilder store = sampleStore(layout);
    store.writeFiles(dir.path());
    // The parsing below needs the CSV, so a failed run ends the test here.
    ASSERT_EQ(0,
              runExportProgram(dir.path(), {layout == StoreLayout::Legacy ? "/old" : ""}).status);

    // Fields joined by US and records by RS, bytes kept as they are.
    const std::string script =
        "import csv,sys\n"
        "rows = list(csv.reader(open(sys.argv[1], newline='', encoding='latin-1')))\n"
        "sys.stdout.buffer.write('\\x1e'.join('\\x1f'.join(r) for r in rows).encode('latin-1'))\n";
    // Latin-1 maps each byte to one character and back, so UTF-8 or broken text passes through the
    // reader unchanged.
    writeFile(dir / "parse.py", script);
    const std::string command = "python3 " + (dir / "parse.py").string() + " " +
                                (dir / "zandrel.csv").string() + " > " + (dir / "parsed").string();
    ASSERT_EQ(0, std::system(command.c_str()));

    std::string expected;
    ByteBuffer index = bufferOf(store.index());
    ByteBuffer data = bufferOf(store.data());
    // Takes its text by value, so the row's own text stays as it is.
    auto shown = [](std::string text) {
      for (char& c : text) c = c == '\r' ? ' ' : c;
      return text;
    };
    // The expected fields come from walking the builder's bytes directly, without going through
    // the CSV quoting that is under test.
    walkStore(index, data, layout, [&](const MessageRow& row) {
      // RS goes between rows only, as the script's join does. Each row starts with a date, so the
      // string is empty just before the first one.
      if (!expected.empty()) expected += '\x1e';
      const CsvDate date = formatCsvDate(row.timestamp);
      // The date is copied by its size, so it needs no terminating NUL. The fields follow the
      // column order of the CSV: date, entry text, entry number, record flag, record text.
      expected += std::string(date.data(), date.size()) + '\x1f' + shown(row.entryText.cStr()) +
                  '\x1f' + std::to_string(row.entryNumber) + '\x1f' +
                  std::to_string(row.recordFlag) + '\x1f' + shown(row.recordText.cStr());
    });
    EXPECT_EQ(expected, readFile(dir / "parsed"));
  }
}

}  // namespace
