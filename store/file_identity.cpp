#include "store/file_identity.h"

#include "store/file_path.h"

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <stdio.h>  // fileno
#include <sys/stat.h>
#endif

std::optional<FileIdentity> identityOf(std::FILE* file) {
#if defined(_WIN32)
  // The C library's st_ino is always 0 on Windows; the volume and the file
  // index are what tell files apart.
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
  BY_HANDLE_FILE_INFORMATION info;
  if (handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(handle, &info)) return {};
  return FileIdentity{info.dwVolumeSerialNumber,
                      (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
#else
  struct stat status;
  if (fstat(fileno(file), &status) != 0) return {};
  return FileIdentity{static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino)};
#endif
}

std::optional<FileIdentity> identityOfPath(const std::filesystem::path& path) {
#if defined(_WIN32)
  // Windows has no pipes or devices among ordinary names: opening for
  // reading is how the file index is reached.
  std::FILE* file = openFile(path, "rb");
  if (!file) return {};
  const std::optional<FileIdentity> identity = identityOf(file);
  std::fclose(file);
  return identity;
#else
  struct stat status;
  if (stat(path.c_str(), &status) != 0) return {};
  return FileIdentity{static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino)};
#endif
}
