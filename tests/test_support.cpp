/*
 * Gives the tests scratch folders, whole-file reads and writes, and a way to run a built program
 * as a child process and collect its exit status, output and peak memory. The wrappers for the two
 * programs set the argument list, and the recovery one the executable too, before handing over to
 * one shared runner. That runner opens the child's standard streams, forks, and polls until the
 * child ends or its time is up. Captured output goes through files in a scratch folder of its own,
 * read back after the child has been reaped.
 */
#include "tests/test_support.h"

#include <atomic>
#include <fstream>
#include <iterator>
#include <stdexcept>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <thread>
#endif

namespace fs = std::filesystem;

ScopedTempDir::ScopedTempDir() {
  static std::atomic<unsigned> counter{0};
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  for (int attempt = 0; attempt < 100; ++attempt) {
    path_ = fs::temp_directory_path() /
            ("zandrel-test-" + std::to_string(stamp) + "-" + std::to_string(counter++));
    // A name already taken makes create_directory return false, and the next attempt draws a new
    // counter value: with stamp 500 and counter 3, "500-3" is followed by "500-4". Other errors
    // throw at once.
    if (fs::create_directory(path_)) return;
  }
  throw std::runtime_error("cannot create a temporary directory");
}

ScopedTempDir::~ScopedTempDir() {
  // With an error code remove_all reports failure without throwing, as a destructor must. It
  // deletes symbolic links themselves, not what they point to.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

std::string readFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  // A file that cannot be opened reads as an empty string, so a caller that must tell missing from
  // empty has to check existence too.
  return std::string(std::istreambuf_iterator<char>(file), {});
}

void writeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!file) throw std::runtime_error("cannot write " + path.string());
}

void writeSparseFile(const fs::path& path, uint64_t size,
                     const std::vector<std::pair<uint64_t, std::string>>& pieces) {
  {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    for (const auto& [offset, bytes] : pieces) {
      file.seekp(static_cast<std::streamoff>(offset));
      file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    if (!file) throw std::runtime_error("cannot write " + path.string());
  }
  // Runs after the stream above has closed and flushed its bytes. Growing the file leaves a gap
  // that reads as zeros, so a size of 4 GiB with no pieces writes no data; a piece reaching past
  // `size` is cut.
  fs::resize_file(path, size);
}

#ifndef _WIN32

namespace {

// The descriptor a child's standard descriptor `target` is to be a copy of,
// opened before the fork; -1 for one to close. `capture` is the file that
// collects a captured stream.
int openSource(const ChildStream& stream, int target, const fs::path& capture) {
  // Close-on-exec keeps these originals out of the program; only their copies on 0 to 2 survive
  // the exec.
  const int writeFlags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC;
  switch (stream.kind) {
    case ChildStream::Kind::Capture:
      return open(capture.c_str(), writeFlags, 0644);
    case ChildStream::Kind::Closed:
      return -1;
    case ChildStream::Kind::File:
      return target == 0 ? open(stream.file.c_str(), O_RDONLY | O_CLOEXEC)
                         : open(stream.file.c_str(), writeFlags, 0644);
    case ChildStream::Kind::Descriptor:
      // Still owned by the caller, which is why runProgram does not close it.
      return stream.descriptor;
  }
  return -1;
}

}  // namespace

ProgramRun runProgram(const fs::path& folder, const std::vector<std::string>& argv,
                      const RunSettings& settings) {
  const std::string program =
      settings.program.empty() ? std::string(ZANDREL_EXPORT_PATH) : settings.program.string();
  std::vector<char*> argvPointers;
  for (const std::string& argument : argv)
    argvPointers.push_back(const_cast<char*>(argument.c_str()));
  argvPointers.push_back(nullptr);

  // Everything the child needs is made here: between fork and exec it may
  // only make system calls.
  const ScopedTempDir captures;
  const std::array<const ChildStream*, 3> streams{&settings.in, &settings.out, &settings.err};
  const std::array<fs::path, 3> capturePaths{fs::path(), captures / "stdout", captures / "stderr"};
  std::array<int, 3> sources{};
  for (int target = 0; target < 3; ++target) {
    const ChildStream& stream = *streams[size_t(target)];
    sources[size_t(target)] = openSource(stream, target, capturePaths[size_t(target)]);
    // -1 means both a failed open and a stream meant to be closed; the kind tells them apart.
    if (sources[size_t(target)] < 0 && stream.kind != ChildStream::Kind::Closed) {
      throw std::runtime_error("cannot set up the standard descriptor " + std::to_string(target));
    }
  }
  const rlim_t limit = settings.addressSpaceLimit;
  const rlimit addressSpace{limit, limit};

  const pid_t child = fork();
  if (child == 0) {
    // Stream files were opened before this, so their relative paths start at the parent's folder,
    // while a relative program path would be looked up from `folder`.
    if (chdir(folder.c_str()) != 0) _exit(126);
    // Set in the child alone, so the test process keeps its own limit; 0 leaves the inherited one.
    if (limit != 0 && setrlimit(RLIMIT_AS, &addressSpace) != 0) _exit(126);
    // Copies first, closes last: a closed descriptor must not be taken by
    // another one's copy.
    for (int target = 0; target < 3; ++target) {
      const int source = sources[size_t(target)];
      if (source < 0) continue;
      // dup2 onto itself would keep the close-on-exec flag of a source.
      if (source == target ? fcntl(source, F_SETFD, 0) != 0 : dup2(source, target) < 0) {
        _exit(126);
      }
    }
    for (int target = 0; target < 3; ++target) {
      if (sources[size_t(target)] < 0) close(target);
    }
    execv(program.c_str(), argvPointers.data());
    // Reached only when execv fails. _exit skips destructors, so the child does not delete the
    // captures folder the parent still needs.
    _exit(127);
  }
  for (int target = 0; target < 3; ++target) {
    if (streams[size_t(target)]->kind != ChildStream::Kind::Descriptor &&
        sources[size_t(target)] >= 0) {
      close(sources[size_t(target)]);
    }
  }

  ProgramRun result;
  if (child < 0) return result;
  // The deadline is taken after this callback returns, so its time does not count against the
  // limit.
  if (settings.whileRunning) settings.whileRunning(child);
  const auto deadline = std::chrono::steady_clock::now() + settings.timeLimit;
  int status = 0;
  rusage usage{};
  while (wait4(child, &status, WNOHANG, &usage) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      // The second wait blocks until the killed child is reaped, which also fills in its usage.
      wait4(child, &status, 0, &usage);
      result.timedOut = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // After a timeout neither status nor signal is set, so the runner's own SIGKILL is not reported
  // as the program's end.
  if (!result.timedOut && WIFEXITED(status)) result.status = WEXITSTATUS(status);
  if (!result.timedOut && WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  // Linux gives ru_maxrss in KiB: 2048 becomes 2 MiB.
  result.peakBytes = static_cast<uint64_t>(usage.ru_maxrss) * 1024;
  if (settings.out.kind == ChildStream::Kind::Capture) result.out = readFile(capturePaths[1]);
  if (settings.err.kind == ChildStream::Kind::Capture) result.err = readFile(capturePaths[2]);
  return result;
}

ProgramRun runExportProgram(const fs::path& folder, const std::vector<std::string>& switches,
                            const RunSettings& settings) {
  std::vector<std::string> argv{"zandrel-export"};
  argv.insert(argv.end(), switches.begin(), switches.end());
  return runProgram(folder, argv, settings);
}

ProgramRun runRecoverProgram(const fs::path& folder, const std::vector<std::string>& arguments,
                             RunSettings settings) {
  std::vector<std::string> argv{"zandrel-recover"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  // `settings` is a by-value copy, so the caller's program path stays unchanged.
  settings.program = ZANDREL_RECOVER_PATH;
  return runProgram(folder, argv, settings);
}

#endif  // _WIN32
