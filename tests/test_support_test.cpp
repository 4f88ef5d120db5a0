// The program runner the end-to-end tests stand on, checked with the shell:
// what the child finds on its standard descriptors, and how a run ends.
#include "tests/test_support.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace {

// The settings come by value, so putting the shell in as the program leaves the caller's copy
// unchanged. Whatever program a caller had set is overridden.
ProgramRun runShell(const std::filesystem::path& folder, const std::string& script,
                    RunSettings settings = {}) {
  settings.program = "/bin/sh";
  return runProgram(folder, {"sh", "-c", script}, settings);
}

TEST(ProgramRunner, SetsUpTheStandardDescriptors) {
  ScopedTempDir dir;
  writeFile(dir / "input", "from a file\n");
  const ChildStream empty = ChildStream::toFile("/dev/null");
  const ChildStream capture = ChildStream::capture();
  const struct {
    const char* name;
    ChildStream in, out, err;
    // A script with || exits with its own number only when the write before it fails, so status 4
    // or 5 proves that the closed or full stream was really in place. In the closed case
    // 2>/dev/null keeps the shell's complaint out of the captured error text.
    const char* script;
    int status;
    const char* outText;
    const char* errText;
  } cases[] = {
      {"defaults: empty input, both streams captured", empty, capture, capture,
       "cat; echo out; echo err >&2; exit 3", 3, "out\n", "err\n"},
      {"input from a file", ChildStream::toFile(dir / "input"), capture, capture, "cat", 0,
       "from a file\n", ""},
      {"standard output closed", empty, ChildStream::closed(), capture,
       "echo lost 2>/dev/null || exit 4", 4, "", ""},
      {"error stream on a full device", empty, capture, ChildStream::toFile("/dev/full"),
       "echo out; echo lost >&2 || exit 5", 5, "out\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunSettings settings;
    settings.in = c.in;
    settings.out = c.out;
    settings.err = c.err;
    const ProgramRun run = runShell(dir.path(), c.script, settings);
    EXPECT_EQ(c.status, run.status);
    EXPECT_EQ(c.outText, run.out);
    EXPECT_EQ(c.errText, run.err);
  }
}

TEST(ProgramRunner, ReportsTheSignalThatEndedARun) {
  ScopedTempDir dir;
  int pipeEnds[2];
  ASSERT_EQ(0, pipe(pipeEnds));
  // The read end must be gone before the run. With a reader left, the short line would fit in the
  // pipe's buffer and the shell would exit normally instead of dying of SIGPIPE.
  close(pipeEnds[0]);
  RunSettings settings;
  settings.out = ChildStream::toDescriptor(pipeEnds[1]);
  const ProgramRun run = runShell(dir.path(), "echo into a broken pipe", settings);
  close(pipeEnds[1]);
  EXPECT_EQ(-1, run.status);
  EXPECT_EQ(SIGPIPE, run.signal);
  EXPECT_FALSE(run.timedOut);
}

TEST(ProgramRunner, KillsARunAtItsTimeLimit) {
  ScopedTempDir dir;
  RunSettings settings;
  settings.timeLimit = std::chrono::seconds(1);
  const auto start = std::chrono::steady_clock::now();
  // With exec the sleep takes over the shell's own process, so the kill hits the sleeper and not a
  // shell waiting for it.
  const ProgramRun run = runShell(dir.path(), "exec sleep 60", settings);
  EXPECT_TRUE(run.timedOut);
  EXPECT_EQ(-1, run.status);
  // Well above the 1 second limit and well below the 60 second sleep, so a run that waited for the
  // sleep to finish fails here.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

}  // namespace
