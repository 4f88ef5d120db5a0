// The program must not harm the store or zandrel.csv, whatever the folder
// and the standard streams it is started with: a zandrel.csv that is a
// link to a store file, closed standard descriptors, pipes whose reader has
// gone.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/store_builder.h"
#include "tests/test_support.h"

namespace fs = std::filesystem;

namespace {

// What a standard descriptor of the program is when it starts: File is
// /dev/null for 0 and captured for 1 and 2.
enum class Stream { File, Closed, PipeWithoutReader };

// Runs the program with `switches` in `dir`/store, its descriptor n started
// as streams[n]. `whileRunning` is given the child's id before the wait.
ProgramRun runWith(const ScopedTempDir& dir, const std::vector<std::string>& switches,
                   std::array<Stream, 3> streams = {},
                   const std::function<void(int)>& whileRunning = {}) {
  RunSettings settings;
  settings.whileRunning = whileRunning;
  ChildStream* const targets[3] = {&settings.in, &settings.out, &settings.err};
  int pipeEnds[2] = {-1, -1};
  for (size_t fd = 0; fd < 3; ++fd) {
    if (streams[fd] == Stream::Closed) {
      *targets[fd] = ChildStream::closed();
    } else if (streams[fd] == Stream::PipeWithoutReader) {
      if (pipe(pipeEnds) != 0) return {};
      close(pipeEnds[0]);
      fcntl(pipeEnds[1], F_SETFD, FD_CLOEXEC);
      *targets[fd] = ChildStream::toDescriptor(pipeEnds[1]);
    }
  }
  ProgramRun run = runExportProgram(dir / "store", switches, settings);
  if (pipeEnds[1] >= 0) close(pipeEnds[1]);
  return run;
}

std::vector<std::string> switchesFor(StoreLayout layout) {
  return layout == StoreLayout::Current ? std::vector<std::string>{}
                                        : std::vector<std::string>{"/old"};
}

// A store of two entries; the second record's text is longer than a pipe
// holds, which keeps the program writing until its CSV is read.
StoreBuilder testStore(StoreLayout layout) {
  StoreBuilder store(layout);
  const uint32_t shortText = store.addRecord("see \"page 2\"", 1);
  const uint32_t longText = store.addRecord(std::string(200000, 'x'), 2);
  store.chainBlocks({{{shortText, 1000000000, 7, "news"}, {longText, 0, 8, "long"}}}, {0});
  return store;
}

const std::string kTestCsv =
    "\"09/09/2001 01:46:40\",\"news\",7,1,\"see \"\"page 2\"\"\"\r\n"
    "\"01/01/1970 00:00:00\",\"long\",8,2,\"" +
    std::string(200000, 'x') + "\"\r\n";

// The test store, current layout, in dir/store.
void makeStore(const ScopedTempDir& dir) {
  fs::create_directory(dir / "store");
  testStore(StoreLayout::Current).writeFiles(dir / "store");
}

// Both layouts lie in one folder (an upgrade can leave the legacy store
// beside the current one): a zandrel.csv that is another name of any of the
// four files is refused, whichever layout is converted.
TEST(Safety, ZandrelCsvLinkedToAStoreFileIsRefused) {
  const char* const storeFiles[] = {"zandrel5.idx", "zandrel5.dat", "zandrel.idx", "zandrel.dat"};
  for (const StoreLayout layout : {StoreLayout::Current, StoreLayout::Legacy}) {
    for (const char* target : storeFiles) {
      for (const bool symbolic : {true, false}) {
        SCOPED_TRACE(std::string(layout == StoreLayout::Current ? "current" : "legacy") +
                     " layout, " + (symbolic ? "symbolic" : "hard") + " link to " + target);
        ScopedTempDir dir;
        fs::create_directory(dir / "store");
        const StoreBuilder current = testStore(StoreLayout::Current);
        const StoreBuilder legacy = testStore(StoreLayout::Legacy);
        current.writeFiles(dir / "store");
        legacy.writeFiles(dir / "store");
        const fs::path csv = dir / "store" / "zandrel.csv";
        if (symbolic) {
          fs::create_symlink(target, csv);
        } else {
          fs::create_hard_link(dir / "store" / target, csv);
        }

        const ProgramRun run = runWith(dir, switchesFor(layout));
        EXPECT_EQ(run.status, 255);
        EXPECT_EQ(run.err, "unable to open zandrel.csv\n");
        EXPECT_EQ(run.out, "");
        for (const StoreBuilder* store : {&current, &legacy}) {
          const std::string base = StoreBuilder::baseName(store->layout());
          EXPECT_TRUE(readFile(dir / "store" / (base + ".idx")) == store->index());
          EXPECT_TRUE(readFile(dir / "store" / (base + ".dat")) == store->data());
        }
      }
    }
  }
}

// The other layout's names are looked at, never opened: a pipe lying under
// one of them cannot stop the conversion.
TEST(Safety, PipeUnderTheOtherLayoutsNameDoesNotBlock) {
  ScopedTempDir dir;
  makeStore(dir);
  ASSERT_EQ(0, mkfifo((dir / "store" / "zandrel.idx").c_str(), 0600));
  RunSettings settings;
  settings.timeLimit = std::chrono::seconds(20);
  const ProgramRun run = runExportProgram(dir / "store", {}, settings);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "2\n");
  EXPECT_TRUE(readFile(dir / "store" / "zandrel.csv") == kTestCsv);
}

// Which file descriptor `fd` of process `pid` is open on; empty when none.
std::string openOn(int pid, int fd) {
  std::error_code error;
  const fs::path target =
      fs::read_symlink("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd), error);
  return error ? std::string() : target.string();
}

// Waits until `pid` has `path` open, for up to 30 seconds.
bool waitUntilOpen(int pid, const fs::path& path) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    for (int fd = 0; fd < 64; ++fd) {
      if (openOn(pid, fd) == path.string()) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

// A standard descriptor closed at start is not taken by a file the program
// opens: with stdout closed, the count would otherwise go into the CSV.
TEST(Safety, ClosedStandardDescriptorLeavesTheCsvWhole) {
  if (!fs::exists("/proc/self/fd")) GTEST_SKIP() << "no /proc";
  ScopedTempDir dir;
  makeStore(dir);
  const fs::path csvPath = dir / "store" / "zandrel.csv";
  for (size_t closed = 0; closed < 3; ++closed) {
    SCOPED_TRACE("descriptor " + std::to_string(closed) + " closed");
    std::array<Stream, 3> streams{};
    streams[closed] = Stream::Closed;
    ProgramRun run = runWith(dir, {}, streams);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(readFile(csvPath) == kTestCsv);
    fs::remove(csvPath);

    // zandrel.csv as a FIFO holds the program at its CSV long enough to see
    // what the closed descriptor is.
    ASSERT_EQ(mkfifo(csvPath.c_str(), 0644), 0);
    std::string streamed;
    run = runWith(dir, {}, streams, [&](int child) {
      const int reader = open(csvPath.c_str(), O_RDONLY | O_NONBLOCK);
      ASSERT_GE(reader, 0);
      if (waitUntilOpen(child, csvPath)) {
        EXPECT_EQ(openOn(child, static_cast<int>(closed)), "/dev/null");
      } else {
        ADD_FAILURE() << "zandrel.csv never opened";
      }
      fcntl(reader, F_SETFL, 0);
      char buffer[65536];
      for (ssize_t got; (got = read(reader, buffer, sizeof buffer)) > 0;) {
        streamed.append(buffer, static_cast<size_t>(got));
      }
      close(reader);
    });
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(streamed == kTestCsv);
    fs::remove(csvPath);
  }
}

// The count, or the dump lines, written to a pipe whose reader has gone:
// the write fails and is ignored like any failed write to a standard
// stream, and the run completes.
TEST(Safety, PipeWithoutReaderDoesNotStopTheRun) {
  ScopedTempDir dir;
  makeStore(dir);

  ProgramRun run = runWith(dir, {}, {Stream::File, Stream::PipeWithoutReader, Stream::File});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(readFile(dir / "store" / "zandrel.csv") == kTestCsv);
  fs::remove(dir / "store" / "zandrel.csv");

  run = runWith(dir, {"/dump"}, {Stream::File, Stream::File, Stream::PipeWithoutReader});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "2\n");
  EXPECT_FALSE(fs::exists(dir / "store" / "zandrel.csv"));
}

}  // namespace
