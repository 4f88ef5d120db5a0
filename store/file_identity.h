#ifndef STORE_FILE_IDENTITY_H_
#define STORE_FILE_IDENTITY_H_

#include <cstdint>
#include <cstdio>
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

#endif  // STORE_FILE_IDENTITY_H_
