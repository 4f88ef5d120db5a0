#ifndef STORE_FILE_IDENTITY_H_
#define STORE_FILE_IDENTITY_H_

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>

// Which file an open file is, whatever name or link it was opened by: two
// names of one file (a hard or symbolic link) give equal identities.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t file = 0;

  bool operator==(const FileIdentity&) const = default;
};

// The identity of `file`; empty when the system cannot tell it.
std::optional<FileIdentity> identityOf(std::FILE* file);
// The identity of the file `path` names, links followed; empty when there is
// none or the system cannot tell it. Nothing is opened on POSIX systems, so
// a pipe or a device at `path` cannot block the caller.
std::optional<FileIdentity> identityOfPath(const std::filesystem::path& path);

#endif  // STORE_FILE_IDENTITY_H_
