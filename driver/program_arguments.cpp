/*
 * Builds the UTF-8 argument list, on Windows by splitting the wide command line again.
 */
#include "driver/program_arguments.h"

#if defined(_WIN32)
#include <windows.h>
// After windows.h, whose types it needs.
#include <shellapi.h>

#include <filesystem>

#include "store/file_path.h"
#endif

std::vector<std::string> utf8Arguments(int argc, char** argv) {
#if defined(_WIN32)
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  // If the split fails, main's own arguments are used instead.
  if (wide != nullptr) {
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) arguments.push_back(utf8Of(std::filesystem::path(wide[i])));
    // Freed only after every argument has been copied.
    LocalFree(wide);
    return arguments;
  }
#endif
  return std::vector<std::string>(argv, argv + argc);
}
