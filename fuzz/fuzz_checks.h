#ifndef FUZZ_FUZZ_CHECKS_H_
#define FUZZ_FUZZ_CHECKS_H_

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>

#include "text/utf8_text.h"

// A failed check is a finding: print it and abort, which libFuzzer reports
// as a crash and saves the input for.
#define FUZZ_CHECK(condition)                                                            \
  do {                                                                                   \
    if (!(condition)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                      \
    }                                                                                    \
  } while (false)

// A store fuzz input: a u32 (little-endian) split point, then the index image
// and the data image. Empty when the input is too short for the split point.
inline std::optional<std::pair<std::string_view, std::string_view>> storeImagesOf(
    const uint8_t* bytes, size_t size) {
  if (size < 4) return std::nullopt;
  const uint32_t split = uint32_t{bytes[0]} | (uint32_t{bytes[1]} << 8) |
                         (uint32_t{bytes[2]} << 16) | (uint32_t{bytes[3]} << 24);
  const std::string_view rest(reinterpret_cast<const char*>(bytes + 4), size - 4);
  const std::string_view index = rest.substr(0, split);
  return std::pair{index, rest.substr(index.size())};
}

// What every Utf8Text must hold, however it was built. Each byte read here
// lies inside the value's own storage, so a value whose sizes claim more than
// it holds shows up as an out-of-bounds read.
inline void checkUtf8TextInvariants(const Utf8Text& text) {
  const uint32_t byteSize = text.byteSize();
  if (byteSize == 0) {
    FUZZ_CHECK(text.charCount() == 0);
    FUZZ_CHECK(text.multiByteCount() == 0);
    FUZZ_CHECK(text.multiByteOffsets() == nullptr);
    FUZZ_CHECK(text.cStr()[0] == '\0');
    FUZZ_CHECK(text.view().empty());
    return;
  }
  const char* bytes = text.cStr();
  const uint32_t length = byteSize - 1;
  // At least one byte, then exactly one NUL, the last byte.
  FUZZ_CHECK(length >= 1);
  FUZZ_CHECK(bytes[length] == '\0');
  FUZZ_CHECK(std::memchr(bytes, 0, length) == nullptr);
  FUZZ_CHECK(text.view().data() == bytes);
  FUZZ_CHECK(text.view().size() == length);

  FUZZ_CHECK(text.charCount() >= 1);
  FUZZ_CHECK(text.charCount() <= length);
  FUZZ_CHECK(text.multiByteCount() <= text.charCount());
  FUZZ_CHECK((text.multiByteCount() == 0) == (text.multiByteOffsets() == nullptr));
  const uint32_t* offsets = text.multiByteOffsets();
  for (uint32_t i = 0; i < text.multiByteCount(); ++i) {
    FUZZ_CHECK(offsets[i] < length);
    FUZZ_CHECK(static_cast<uint8_t>(bytes[offsets[i]]) >= 0x80);
    if (i > 0) FUZZ_CHECK(offsets[i] > offsets[i - 1]);
  }
}

#endif  // FUZZ_FUZZ_CHECKS_H_
