// The program run as people run it, on stores and folders that are damaged or
// hostile: each run must end, within its memory, with either a complete
// export or one "unable to ..." line and status 255.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "store/store_format.h"
#include "support/store_builder.h"

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kMiB = uint64_t{1} << 20;
constexpr uint64_t kGiB = uint64_t{1} << 30;

// Memory a run may take beyond its two store files. The instrumented build
// adds shadow memory and a quarantine of freed blocks.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

uint64_t allowedPeak(uint64_t fileBytes) {
  return kSanitized ? fileBytes + fileBytes / 4 + 512 * kMiB : fileBytes + 48 * kMiB;
}

struct ProgramRun {
  int status = -1;  // exit status; -1 when the program did not exit by itself
  bool timedOut = false;
  std::string out;
  std::string err;
  // The child's peak resident memory. The kernel counts the test's own pages
  // shared with the child between fork and exec, so this is an upper bound.
  uint64_t peakBytes = 0;
};

std::string readFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

void writeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(file.good()) << path;
}

// A file of `size` bytes that are zero apart from `pieces` (offset, bytes);
// the zeros are holes, so gigabytes cost no disk.
void writeSparseFile(const fs::path& path, uint64_t size,
                     const std::vector<std::pair<uint64_t, std::string>>& pieces = {}) {
  {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    for (const auto& [offset, bytes] : pieces) {
      file.seekp(static_cast<std::streamoff>(offset));
      file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    ASSERT_TRUE(file.good()) << path;
  }
  fs::resize_file(path, size);
}

// A scratch folder: the store and zandrel.csv go in store(), the program's
// standard output and error stream beside it.
class Scratch {
 public:
  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "zandrel-robustness-XXXXXX").string();
    root_ = mkdtemp(pattern.data());
    fs::create_directory(store());
  }
  ~Scratch() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  fs::path store() const { return root_ / "store"; }

  // Runs the program in store() with `arguments`, standard input empty,
  // killing it after `limit`. Standard output and the error stream go to
  // files that run() reads back, or to the given paths (such as /dev/full).
  ProgramRun run(const std::vector<std::string>& arguments,
                 std::chrono::seconds limit = std::chrono::seconds(180), const fs::path& outTo = {},
                 const fs::path& errTo = {}) const {
    const fs::path outPath = outTo.empty() ? root_ / "stdout" : outTo;
    const fs::path errPath = errTo.empty() ? root_ / "stderr" : errTo;
    std::vector<std::string> argv{ZANDREL_EXPORT_PATH};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> argvPointers;
    for (std::string& argument : argv) argvPointers.push_back(argument.data());
    argvPointers.push_back(nullptr);

    const pid_t child = fork();
    if (child == 0) {
      const int in = open("/dev/null", O_RDONLY);
      const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 ||
          chdir(store().c_str()) != 0) {
        _exit(126);
      }
      execv(argvPointers[0], argvPointers.data());
      _exit(127);
    }

    ProgramRun result;
    if (child < 0) return result;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    rusage usage{};
    while (wait4(child, &status, WNOHANG, &usage) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(child, SIGKILL);
        wait4(child, &status, 0, &usage);
        result.timedOut = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!result.timedOut && WIFEXITED(status)) result.status = WEXITSTATUS(status);
    result.peakBytes = static_cast<uint64_t>(usage.ru_maxrss) * 1024;
    if (outTo.empty()) result.out = readFile(outPath);
    if (errTo.empty()) result.err = readFile(errPath);
    return result;
  }

 private:
  fs::path root_;
};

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
    Scratch scratch;
    const StoreLayout layout = c.arguments.empty() ? StoreLayout::Current : StoreLayout::Legacy;
    smallStore(layout).writeFiles(scratch.store());
    writeFile(scratch.store() / "zandrel.csv", kPreviousCsv);
    fs::remove(scratch.store() / c.file);
    c.damage(scratch.store() / c.file);

    const ProgramRun run = scratch.run(c.arguments, std::chrono::seconds(30));
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.err, std::string("unable to open ") + c.file + "\n");
    EXPECT_EQ(run.out, "");
    if (c.csvUntouched) {
      EXPECT_EQ(readFile(scratch.store() / "zandrel.csv"), kPreviousCsv);
    } else {
      EXPECT_TRUE(fs::is_symlink(scratch.store() / "zandrel.csv"));
      EXPECT_FALSE(fs::exists(scratch.store() / "missing-folder"));
    }
  }
}

// Standard output and the error stream on a full device: their write errors
// are not the export's; zandrel.csv is whole and the run ends with status 0.
// Only the CSV file's own write errors fail a run.
TEST(FileSystemFaults, StandardStreamsOnAFullDeviceDoNotFailTheRun) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  Scratch scratch;
  smallStore(StoreLayout::Current).writeFiles(scratch.store());
  const ProgramRun whole = scratch.run({});
  ASSERT_EQ(whole.status, 0) << whole.err;
  const std::string csv = readFile(scratch.store() / "zandrel.csv");
  fs::remove(scratch.store() / "zandrel.csv");

  const ProgramRun countLost = scratch.run({}, std::chrono::seconds(30), "/dev/full");
  EXPECT_EQ(countLost.status, 0);
  EXPECT_EQ(countLost.err, "");
  EXPECT_EQ(readFile(scratch.store() / "zandrel.csv"), csv);

  const ProgramRun dumpLost = scratch.run({"/dump"}, std::chrono::seconds(30), {}, "/dev/full");
  EXPECT_EQ(dumpLost.status, 0);
  EXPECT_EQ(dumpLost.out, "3\n");
}

// ---------------------------------------------------------------------------
// Hostile indexes and records: every walk ends, and memory stays near the
// size of the two files.

const StoreLayout kLayouts[] = {StoreLayout::Current, StoreLayout::Legacy};

const char* layoutName(StoreLayout layout) {
  return layout == StoreLayout::Current ? "current layout" : "legacy layout";
}

std::vector<std::string> switchesFor(StoreLayout layout) {
  return layout == StoreLayout::Current ? std::vector<std::string>{}
                                        : std::vector<std::string>{"/old"};
}

// An index of `size` zero bytes whose header points at `firstBlock`.
std::string indexImage(size_t size, uint32_t firstBlock) {
  std::string index(size, '\0');
  StoreBuilder::putU32(index, 72, firstBlock);
  return index;
}

void putBlockHeader(std::string& index, uint32_t offset, uint32_t nextBlock, int16_t entryCount) {
  StoreBuilder::putU32(index, offset, nextBlock);
  StoreBuilder::putI16(index, offset + 8, entryCount);
}

// A record whose text is "hi" with flag 9, at offset 0 of the data file.
std::string smallData(StoreLayout layout) {
  StoreBuilder store(layout);
  store.addRecord("hi", 9);
  return store.data();
}

size_t countLines(const std::string& csv) {
  size_t lines = 0;
  for (size_t at = csv.find("\r\n"); at != std::string::npos; at = csv.find("\r\n", at + 2)) {
    ++lines;
  }
  return lines;
}

// Runs the program on `index` and `data` and expects a complete export of
// `rows` rows within the memory allowed for the two files.
void expectBoundedExport(StoreLayout layout, const std::string& index, const std::string& data,
                         uint64_t rows) {
  Scratch scratch;
  const std::string base = StoreBuilder::baseName(layout);
  writeFile(scratch.store() / (base + ".idx"), index);
  writeFile(scratch.store() / (base + ".dat"), data);
  const ProgramRun run = scratch.run(switchesFor(layout));
  ASSERT_FALSE(run.timedOut);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, std::to_string(rows) + "\n");
  EXPECT_EQ(countLines(readFile(scratch.store() / "zandrel.csv")), rows);
  EXPECT_LE(run.peakBytes, allowedPeak(index.size() + data.size()));
}

TEST(HostileStore, BlockThatLinksToItselfIsWalkedOnce) {
  for (const StoreLayout layout : kLayouts) {
    SCOPED_TRACE(layoutName(layout));
    // The block claims the most entries it can; all but the first few run
    // past the end of the index and are joined with the record at 0.
    std::string index = indexImage(76 + kBlockHeaderSize + 4 * entrySize(layout), 76);
    putBlockHeader(index, 76, 76, 32767);
    expectBoundedExport(layout, index, smallData(layout), 32767);
  }
}

TEST(HostileStore, LongChainThatLoopsBackEndsAtTheFirstRepeatedBlock) {
  for (const StoreLayout layout : kLayouts) {
    SCOPED_TRACE(layoutName(layout));
    // 100,000 one-entry blocks; the last links back to the middle one.
    constexpr uint32_t kBlocks = 100000;
    const uint32_t blockSize = kBlockHeaderSize + entrySize(layout);
    std::string index = indexImage(76 + size_t{kBlocks} * blockSize, 76);
    for (uint32_t b = 0; b < kBlocks; ++b) {
      const uint32_t next = b + 1 < kBlocks ? b + 1 : kBlocks / 2;
      putBlockHeader(index, 76 + b * blockSize, 76 + next * blockSize, 1);
    }
    expectBoundedExport(layout, index, smallData(layout), kBlocks);
  }
}

TEST(HostileStore, OverlappingBlocksThatAllClaim32767Entries) {
  for (const StoreLayout layout : kLayouts) {
    SCOPED_TRACE(layoutName(layout));
    // 32 blocks 40 bytes apart, each claiming 32,767 entries read from the
    // bytes of the blocks behind it and past the end of the index.
    constexpr uint32_t kBlocks = 32;
    std::string index = indexImage(76 + kBlocks * 40 + 100, 76);
    for (uint32_t b = 0; b < kBlocks; ++b) {
      putBlockHeader(index, 76 + 40 * b, b + 1 < kBlocks ? 76 + 40 * (b + 1) : 0, 32767);
    }
    expectBoundedExport(layout, index, smallData(layout), uint64_t{kBlocks} * 32767);
  }
}

TEST(HostileStore, RecordsClaiming4294967295BytesTakeNoMemory) {
  for (const StoreLayout layout : kLayouts) {
    SCOPED_TRACE(layoutName(layout));
    // A 256 MiB data file whose records, one every MiB, all claim the largest
    // length (and, in the legacy layout, every other one 0, which asks for
    // 4,294,967,295 bytes too); 32,767 entries point at them in turn.
    constexpr uint64_t kDataSize = 256 * kMiB;
    std::vector<std::pair<uint64_t, std::string>> records;
    for (uint64_t at = 0; at < kDataSize; at += kMiB) {
      std::string record(kRecordHeaderSize, '\0');
      const bool zero = layout == StoreLayout::Legacy && (at / kMiB) % 2 == 1;
      StoreBuilder::putU32(record, 6, zero ? 0 : 0xFFFFFFFF);
      record[10] = 9;
      records.emplace_back(at, record);
    }
    const uint32_t entryBytes = entrySize(layout);
    std::string index = indexImage(76 + kBlockHeaderSize + 32767 * size_t{entryBytes}, 76);
    putBlockHeader(index, 76, 0, 32767);
    for (uint32_t e = 0; e < 32767; ++e) {
      const auto record = static_cast<uint32_t>((e % 256) * kMiB);
      StoreBuilder::putU32(index, 76 + kBlockHeaderSize + e * entryBytes + 1, record);
    }

    Scratch scratch;
    const std::string base = StoreBuilder::baseName(layout);
    writeFile(scratch.store() / (base + ".idx"), index);
    writeSparseFile(scratch.store() / (base + ".dat"), kDataSize, records);
    const ProgramRun run = scratch.run(switchesFor(layout));
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "32767\n");
    const std::string csv = readFile(scratch.store() / "zandrel.csv");
    std::string expected;
    for (int row = 0; row < 32767; ++row) expected += "\"01/01/1970 00:00:00\",\"\",0,9,\"\"\r\n";
    EXPECT_TRUE(csv == expected) << "every row has an empty record text and flag 9";
    EXPECT_LE(run.peakBytes, allowedPeak(index.size() + kDataSize));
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
    Scratch scratch;
    smallStore(c.arguments.empty() ? StoreLayout::Current : StoreLayout::Legacy)
        .writeFiles(scratch.store());
    writeFile(scratch.store() / "zandrel.csv", kPreviousCsv);
    writeSparseFile(scratch.store() / c.file, c.size);

    const ProgramRun run = scratch.run(c.arguments);
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.err, "unable to open " + c.file + "\n");
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(readFile(scratch.store() / "zandrel.csv"), kPreviousCsv);
    EXPECT_LE(run.peakBytes, allowedPeak(0));
  }
}

TEST(LargeFile, ProgramLoads3GiBDataFileWholeAndReadsItsLastRecord) {
  StoreBuilder store(StoreLayout::Current);
  const uint32_t farEnd = static_cast<uint32_t>(3 * kGiB - 64);
  store.chainBlocks({{{farEnd, 0, 1, "last"}}}, {0});
  const std::string text = utf8ToUtf16Le("far end");
  std::string record(kRecordHeaderSize, '\0');
  StoreBuilder::putU32(record, 6, static_cast<uint32_t>(text.size()));
  record[10] = 5;

  Scratch scratch;
  writeFile(scratch.store() / "zandrel5.idx", store.index());
  writeSparseFile(scratch.store() / "zandrel5.dat", 3 * kGiB, {{farEnd, record + text}});
  const ProgramRun run = scratch.run({});
  ASSERT_FALSE(run.timedOut);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "1\n");
  EXPECT_EQ(readFile(scratch.store() / "zandrel.csv"),
            "\"01/01/1970 00:00:00\",\"last\",1,5,\"far end\"\r\n");
  EXPECT_GE(run.peakBytes, 3 * kGiB);
  EXPECT_LE(run.peakBytes, allowedPeak(3 * kGiB + store.index().size()));
}

}  // namespace
