// The program run as people run it, on stores and folders that are damaged or
// hostile: each run must end, within its memory, with either a complete
// export or one "unable to ..." line and status 255.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "store/store_format.h"
#include "support/hostile_store.h"
#include "support/store_builder.h"
#include "tests/test_support.h"

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kMiB = uint64_t{1} << 20;
constexpr uint64_t kGiB = uint64_t{1} << 30;

// Memory a run may take beyond its two store files. The instrumented build
// adds shadow memory and a quarantine of freed blocks.
uint64_t allowedPeak(uint64_t fileBytes) {
  return kAddressSanitizer ? fileBytes + fileBytes / 4 + 512 * kMiB : fileBytes + 48 * kMiB;
}

// A small, whole store of `layout` with three entries in one block.
StoreBuilder smallStore(StoreLayout layout) {
  StoreBuilder store(layout);
  const uint32_t record = store.addRecord("hello", 1);
  store.chainBlocks({{{record, 1000000000, 7, "one"}, {record, 0, 8, "two"}, {record, 1, 9, ""}}},
                    {0});
  return store;
}

// ---------------------------------------------------------------------------
// File-system faults

const std::string kPreviousCsv = "previous export\r\n";

struct FaultCase {
  const char* name;
  std::vector<std::string> arguments;
  const char* file;                             // the file the fault replaces
  std::function<void(const fs::path&)> damage;  // makes the fault at its path
  bool csvUntouched;                            // the run stops before it opens zandrel.csv
};

void makeDirectory(const fs::path& path) { fs::create_directory(path); }
void makeFifo(const fs::path& path) { ASSERT_EQ(mkfifo(path.c_str(), 0644), 0) << path; }
void makeDanglingLink(const fs::path& path) {
  fs::create_symlink(fs::path("missing-folder") / path.filename(), path);
}
void makeSelfLink(const fs::path& path) { fs::create_symlink(path.filename(), path); }
void makeEndlessDevice(const fs::path& path) { fs::create_symlink("/dev/zero", path); }

TEST(FileSystemFaults, EachEndsWithItsLineAndStatus255) {
  const std::vector<FaultCase> cases = {
      {"index is a directory", {}, "zandrel5.idx", makeDirectory, true},
      {"index is a FIFO with no writer", {}, "zandrel5.idx", makeFifo, true},
      {"index is a dangling symbolic link", {}, "zandrel5.idx", makeDanglingLink, true},
      {"index is a symbolic link to itself", {}, "zandrel5.idx", makeSelfLink, true},
      {"index is an endless device", {}, "zandrel5.idx", makeEndlessDevice, true},
      {"legacy index is a FIFO", {"/old"}, "zandrel.idx", makeFifo, true},
      {"data is a directory", {}, "zandrel5.dat", makeDirectory, true},
      {"data is a FIFO with no writer", {}, "zandrel5.dat", makeFifo, true},
      {"data is a dangling symbolic link", {}, "zandrel5.dat", makeDanglingLink, true},
      {"data is an endless device", {}, "zandrel5.dat", makeEndlessDevice, true},
      {"legacy data is a FIFO", {"/old"}, "zandrel.dat", makeFifo, true},
      {"zandrel.csv is a dangling symbolic link into a missing folder",
       {},
       "zandrel.csv",
       makeDanglingLink,
       false},
  };

  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir;
    const StoreLayout layout = c.arguments.empty() ? StoreLayout::Current : StoreLayout::Legacy;
    smallStore(layout).writeFiles(dir.path());
    writeFile(dir / "zandrel.csv", kPreviousCsv);
    fs::remove(dir / c.file);
    c.damage(dir / c.file);

    RunSettings settings;
    settings.timeLimit = std::chrono::seconds(30);
    const ProgramRun run = runExportProgram(dir.path(), c.arguments, settings);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.err, std::string("unable to open ") + c.file + "\n");
    EXPECT_EQ(run.out, "");
    if (c.csvUntouched) {
      EXPECT_EQ(readFile(dir / "zandrel.csv"), kPreviousCsv);
    } else {
      EXPECT_TRUE(fs::is_symlink(dir / "zandrel.csv"));
      EXPECT_FALSE(fs::exists(dir / "missing-folder"));
    }
  }
}

// Standard output and the error stream on a full device: their write errors
// are not the export's; zandrel.csv is whole and the run ends with status 0.
// Only the CSV file's own write errors fail a run.
TEST(FileSystemFaults, StandardStreamsOnAFullDeviceDoNotFailTheRun) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  ScopedTempDir dir;
  smallStore(StoreLayout::Current).writeFiles(dir.path());
  const ProgramRun whole = runExportProgram(dir.path(), {});
  ASSERT_EQ(whole.status, 0) << whole.err;
  const std::string csv = readFile(dir / "zandrel.csv");
  fs::remove(dir / "zandrel.csv");

  RunSettings countToFull;
  countToFull.timeLimit = std::chrono::seconds(30);
  countToFull.out = ChildStream::toFile("/dev/full");
  const ProgramRun countLost = runExportProgram(dir.path(), {}, countToFull);
  EXPECT_EQ(countLost.status, 0);
  EXPECT_EQ(countLost.err, "");
  EXPECT_EQ(readFile(dir / "zandrel.csv"), csv);

  RunSettings dumpToFull;
  dumpToFull.timeLimit = std::chrono::seconds(30);
  dumpToFull.err = ChildStream::toFile("/dev/full");
  const ProgramRun dumpLost = runExportProgram(dir.path(), {"/dump"}, dumpToFull);
  EXPECT_EQ(dumpLost.status, 0);
  EXPECT_EQ(dumpLost.out, "3\n");
}

// ---------------------------------------------------------------------------
// Hostile indexes and records: every walk ends, and memory stays near the
// size of the two files, in zandrel-export and in zandrel-recover alike.

const StoreLayout kLayouts[] = {StoreLayout::Current, StoreLayout::Legacy};

const char* layoutName(StoreLayout layout) {
  return layout == StoreLayout::Current ? "current layout" : "legacy layout";
}

std::vector<std::string> switchesFor(StoreLayout layout) {
  return layout == StoreLayout::Current ? std::vector<std::string>{}
                                        : std::vector<std::string>{"/old"};
}

// The CR LF line ends of a file, read a piece at a time: a file of a million
// rows held whole would stay in this process's heap, and the runs after it
// would be measured with it, as a child shares its parent's pages.
uint64_t countLines(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::vector<char> piece(64 * 1024);
  uint64_t lines = 0;
  char previous = 0;
  while (file.read(piece.data(), static_cast<std::streamsize>(piece.size())) || file.gcount() > 0) {
    for (std::streamsize i = 0; i < file.gcount(); ++i) {
      const char c = piece[static_cast<size_t>(i)];
      lines += previous == '\r' && c == '\n';
      previous = c;
    }
  }
  return lines;
}

enum class Program { Export, Recover };
const Program kPrograms[] = {Program::Export, Program::Recover};

const char* programName(Program program) {
  return program == Program::Export ? "zandrel-export" : "zandrel-recover";
}

ProgramRun runOn(Program program, const fs::path& folder, StoreLayout layout) {
  if (program == Program::Export) return runExportProgram(folder, switchesFor(layout));
  return runRecoverProgram(folder, switchesFor(layout));
}

// zandrel-recover may keep, beside the files, one bit for each index byte,
// one for each 64 bytes of data (what it knows of the texts there) and a
// few verdicts.
uint64_t allowedPeak(Program program, uint64_t indexBytes, uint64_t dataBytes) {
  const uint64_t bitmaps =
      program == Program::Recover ? (indexBytes + 7) / 8 + dataBytes / 512 + kMiB : 0;
  return allowedPeak(indexBytes + dataBytes) + bitmaps;
}

// Expects a run that ends with status 0 within its memory: the export with
// its count on stdout, the recovery with its report, whose chain holds the
// entries the export wrote.
void expectBoundedRun(Program program, const ProgramRun& run, uint64_t rows, uint64_t indexBytes,
                      uint64_t dataBytes) {
  ASSERT_FALSE(run.timedOut);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  if (program == Program::Export) {
    EXPECT_EQ(run.out, std::to_string(rows) + "\n");
  } else {
    const std::string chain =
        " and " + std::to_string(rows) + " entries: what zandrel-export writes.";
    EXPECT_NE(run.out.find("The chain holds "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(chain), std::string::npos) << run.out;
  }
  EXPECT_LE(run.peakBytes, allowedPeak(program, indexBytes, dataBytes)) << run.out;
}

// Runs each program on `store` and expects it to end within its memory; the
// export writes `rows` rows.
void expectBoundedRuns(const StoreFiles& store, uint64_t rows) {
  for (const Program program : kPrograms) {
    SCOPED_TRACE(programName(program));
    ScopedTempDir dir;
    writeStoreFiles(store, dir.path());
    const ProgramRun run = runOn(program, dir.path(), store.layout);
    expectBoundedRun(program, run, rows, store.index.size(), store.dataSize);
    if (program == Program::Export) {
      EXPECT_EQ(countLines(dir / "zandrel.csv"), rows);
    }
  }
}

// The stores of support/hostile_store.h, which says how each is made.

TEST(HostileStore, BlockThatLinksToItselfIsWalkedOnce) {
  for (const StoreLayout layout : kLayouts) {
    SCOPED_TRACE(layoutName(layout));
    // All but the four entries stored are joined with the record at 0.
    expectBoundedRuns(blockLinkingToItself(layout), 32767);
  }
}

TEST(HostileStore, LongChainThatLoopsBackEndsAtTheFirstRepeatedBlock) {
  for (const StoreLayout layout : kLayouts) {
    SCOPED_TRACE(layoutName(layout));
    expectBoundedRuns(chainLoopingBackHalfway(layout), kLoopingChainBlocks);
  }
}

TEST(HostileStore, OverlappingBlocksThatAllClaim32767Entries) {
  for (const StoreLayout layout : kLayouts) {
    SCOPED_TRACE(layoutName(layout));
    expectBoundedRuns(overlappingBlocksOf32767(layout), kOverlappingBlocks * 32767);
  }
}

TEST(HostileStore, RecordsClaiming4294967295BytesTakeNoMemory) {
  for (const StoreLayout layout : kLayouts) {
    SCOPED_TRACE(layoutName(layout));
    const StoreFiles store = recordsClaiming4294967295Bytes(layout);
    for (const Program program : kPrograms) {
      SCOPED_TRACE(programName(program));
      ScopedTempDir dir;
      writeStoreFiles(store, dir.path());
      const ProgramRun run = runOn(program, dir.path(), layout);
      expectBoundedRun(program, run, 32767, store.index.size(), store.dataSize);
      if (program == Program::Export) {
        const std::string csv = readFile(dir / "zandrel.csv");
        std::string expected;
        for (int row = 0; row < 32767; ++row) {
          expected += "\"01/01/1970 00:00:00\",\"\",0,9,\"\"\r\n";
        }
        EXPECT_TRUE(csv == expected) << "every row has an empty record text and flag 9";
      }
    }
  }
}

// The crafted stores of support/hostile_store.h, with 4 MiB of index behind
// their chain of ten entries: bytes that nearly every reading takes for
// entries on a long record. The recovery reads a record's text once and
// scores each reading once; it ends in under a second here, where a scan
// that read them again for each entry took a minute and more. The limit
// catches such a stall, not a slowdown. The rows found go to /dev/null:
// the limit is the scan's, not the disk's (one store's rows hold
// 40,000-character records, gigabytes of them).
TEST(HostileStore, CraftedIndexesAreScannedWithinBoundedTime) {
  constexpr uint32_t kIndexBytes = 4 << 20;
  for (const CraftedStore& crafted : craftedStores()) {
    SCOPED_TRACE(crafted.name);
    for (const StoreLayout layout : kLayouts) {
      SCOPED_TRACE(layoutName(layout));
      const StoreBuilder store = crafted.make(layout, kIndexBytes);
      ScopedTempDir dir;
      store.writeFiles(dir.path());
      RunSettings settings;
      settings.timeLimit = std::chrono::seconds(20);
      const ProgramRun exported = runExportProgram(dir.path(), switchesFor(layout), settings);
      expectBoundedRun(Program::Export, exported, kCraftedChainEntries, store.index().size(),
                       store.data().size());

      fs::create_directory(dir / "rows");
      fs::create_symlink("/dev/null", dir / "rows" / "zandrel-recovered.csv");
      std::vector<std::string> arguments = switchesFor(layout);
      arguments.insert(arguments.end(), {"-o", (dir / "rows").string()});
      const ProgramRun recovered = runRecoverProgram(dir.path(), arguments, settings);
      expectBoundedRun(Program::Recover, recovered, kCraftedChainEntries, store.index().size(),
                       store.data().size());
    }
  }
}

// ---------------------------------------------------------------------------
// Store files of gigabytes: up to 4 GiB - 1 they load whole; from 4 GiB on
// they are refused before any of them is read.

TEST(LargeFile, ProgramRefusesStoreFilesOf4GiBAndMoreWithoutReadingThem) {
  struct Case {
    std::vector<std::string> arguments;
    std::string file;
    uint64_t size;
  };
  const Case cases[] = {
      {{}, "zandrel5.idx", 4 * kGiB},
      {{}, "zandrel5.dat", 4 * kGiB + 1},
      {{"/old"}, "zandrel.idx", 8 * kGiB},
      {{"/old"}, "zandrel.dat", 4 * kGiB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ScopedTempDir dir;
    smallStore(c.arguments.empty() ? StoreLayout::Current : StoreLayout::Legacy)
        .writeFiles(dir.path());
    writeFile(dir / "zandrel.csv", kPreviousCsv);
    writeSparseFile(dir / c.file, c.size);

    const ProgramRun run = runExportProgram(dir.path(), c.arguments);
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.err, "unable to open " + c.file + "\n");
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(readFile(dir / "zandrel.csv"), kPreviousCsv);
    EXPECT_LE(run.peakBytes, allowedPeak(0));
  }
}

TEST(LargeFile, ProgramLoads3GiBDataFileWholeAndReadsItsLastRecord) {
  const StoreFiles store = lastRecordOf3GiB(StoreLayout::Current);
  ScopedTempDir dir;
  writeStoreFiles(store, dir.path());
  const ProgramRun run = runExportProgram(dir.path(), {});
  ASSERT_FALSE(run.timedOut);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "1\n");
  EXPECT_EQ(readFile(dir / "zandrel.csv"), "\"01/01/1970 00:00:00\",\"last\",1,5,\"far end\"\r\n");
  EXPECT_GE(run.peakBytes, 3 * kGiB);
  EXPECT_LE(run.peakBytes, allowedPeak(store.dataSize + store.index.size()));
}

}  // namespace
