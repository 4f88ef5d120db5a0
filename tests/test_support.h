#ifndef TESTS_TEST_SUPPORT_H_
#define TESTS_TEST_SUPPORT_H_

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// True in a build with AddressSanitizer: it needs more address space and
// memory than an uninstrumented run.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

// A fresh directory under the system's temporary folder, removed with
// everything in it when the object goes out of scope.
class ScopedTempDir {
 public:
  ScopedTempDir();
  ~ScopedTempDir();
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Whole files as bytes. writeFile throws when the file cannot be written.
std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& bytes);
// A file of `size` bytes that are zero apart from `pieces` (offset, bytes);
// the zeros are holes, so gigabytes cost no disk.
void writeSparseFile(const std::filesystem::path& path, uint64_t size,
                     const std::vector<std::pair<uint64_t, std::string>>& pieces = {});

#ifndef _WIN32

// Where one of the child's standard descriptors leads. Capture collects
// standard output or the error stream into ProgramRun.
struct ChildStream {
  enum class Kind { Capture, Closed, File, Descriptor };
  Kind kind = Kind::Capture;
  std::filesystem::path file;  // File: opened for reading on fd 0, else for writing
  int descriptor = -1;         // Descriptor: one of the test's, such as a pipe's end

  static ChildStream capture() { return {}; }
  static ChildStream closed() { return {Kind::Closed, {}, -1}; }
  static ChildStream toFile(std::filesystem::path path) {
    return {Kind::File, std::move(path), -1};
  }
  static ChildStream toDescriptor(int fd) { return {Kind::Descriptor, {}, fd}; }
};

struct RunSettings {
  std::filesystem::path program;  // empty: the built zandrel-export
  std::chrono::seconds timeLimit{180};
  uint64_t addressSpaceLimit = 0;  // bytes; 0 for no limit
  ChildStream in = ChildStream::toFile("/dev/null");
  ChildStream out;
  ChildStream err;
  // Called with the child's process id once it is started, before the wait.
  std::function<void(int pid)> whileRunning;
};

// What a run gave.
struct ProgramRun {
  int status = -1;        // exit status; -1 when the program did not exit by itself
  int signal = 0;         // the signal that ended it, or 0
  bool timedOut = false;  // killed at the time limit
  std::string out;        // the captured streams; empty when not captured
  std::string err;
  // Peak resident memory. The kernel counts the test's own pages shared
  // with the child between fork and exec, so this is an upper bound.
  uint64_t peakBytes = 0;
};

// Runs the program in `folder` with exactly `argv` (argv[0] included) and
// waits for it, killing it at the time limit.
ProgramRun runProgram(const std::filesystem::path& folder, const std::vector<std::string>& argv,
                      const RunSettings& settings = {});
// The same with argv[0] "zandrel-export" followed by `switches`, and with
// the built zandrel-recover and argv[0] "zandrel-recover" followed by
// `arguments` (settings.program is ignored).
ProgramRun runExportProgram(const std::filesystem::path& folder,
                            const std::vector<std::string>& switches = {},
                            const RunSettings& settings = {});
ProgramRun runRecoverProgram(const std::filesystem::path& folder,
                             const std::vector<std::string>& arguments = {},
                             RunSettings settings = {});

#endif  // _WIN32

#endif  // TESTS_TEST_SUPPORT_H_
