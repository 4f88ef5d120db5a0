#include "store/text_fields.h"

#include <cstring>
#include <string_view>

Utf8Text readNarrowText(ByteBuffer& buffer, uint32_t n) {
  const std::span<const uint8_t> field = buffer.readView(n);
  if (field.empty()) return Utf8Text();
  const void* nul = std::memchr(field.data(), 0, field.size());
  const size_t length =
      nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - field.data()) : field.size();
  return Utf8Text::fromBytes(
      std::string_view(reinterpret_cast<const char*>(field.data()), length));
}

Utf8Text readWideText(ByteBuffer& buffer, uint32_t n) {
  const std::span<const uint8_t> field = buffer.readView(n);
  if (field.empty()) return Utf8Text();
  return Utf8Text::fromUtf16Le(field.data(), n);
}
