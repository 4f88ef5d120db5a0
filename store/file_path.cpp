#include "store/file_path.h"

#if defined(_WIN32)
#include <cstring>

#include "text/utf8_text.h"
#endif

std::filesystem::path pathFromUtf8(std::string_view text) {
  return std::filesystem::path(
      std::u8string_view(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

std::string utf8Of(const std::filesystem::path& path) {
#if defined(_WIN32)
  // By the store's own UTF-16 rules: a Windows name may hold an unpaired
  // surrogate, which becomes U+FFFD here but would make the standard
  // library's conversion throw.
  const std::wstring& wide = path.native();
  const std::u16string_view units(reinterpret_cast<const char16_t*>(wide.data()), wide.size());
  return std::string(Utf8Text::fromUtf16(units).view());
#else
  return path.native();
#endif
}

std::FILE* openFile(const std::filesystem::path& path, const char* mode) {
#if defined(_WIN32)
  // fopen would read the name in the ANSI code page.
  const std::wstring wideMode(mode, mode + std::strlen(mode));
  return _wfopen(path.c_str(), wideMode.c_str());
#else
  return std::fopen(path.c_str(), mode);
#endif
}
