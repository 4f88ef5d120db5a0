#ifndef STORE_FILE_PATH_H_
#define STORE_FILE_PATH_H_

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

// Paths travel through the programs as UTF-8 text, on every system: a name
// typed on Windows may hold any character, and the system's 8-bit code page
// holds few. pathFromUtf8 and utf8Of convert between that text and a path
// (on POSIX systems both copy the bytes as they are; on Windows an unpaired
// surrogate in a name becomes U+FFFD); openFile opens a path with
// std::fopen's `mode` ("rb", "ab"), by its wide form on Windows.
std::filesystem::path pathFromUtf8(std::string_view text);
std::string utf8Of(const std::filesystem::path& path);
std::FILE* openFile(const std::filesystem::path& path, const char* mode);

#endif  // STORE_FILE_PATH_H_
