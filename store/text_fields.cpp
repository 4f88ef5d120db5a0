/*
 * Each reader takes its whole field off the buffer as a view before looking for a terminator, so
 * the cursor moves by the full width however short the text turns out.
 */
#include "store/text_fields.h"

#include <cstring>
#include <string_view>

Utf8Text narrowFieldText(std::span<const uint8_t> field) {
  // An empty span may carry a null pointer, which memchr must not be given.
  if (field.empty()) return Utf8Text();
  const void* nul = std::memchr(field.data(), 0, field.size());
  const size_t length =
      nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - field.data()) : field.size();
  return Utf8Text::fromBytes(std::string_view(reinterpret_cast<const char*>(field.data()), length));
}

Utf8Text wideFieldText(std::span<const uint8_t> field) {
  if (field.empty()) return Utf8Text();
  // A field comes from a buffer, so it is shorter than 4 GiB.
  return Utf8Text::fromUtf16Le(field.data(), static_cast<uint32_t>(field.size()));
}

Utf8Text readNarrowText(ByteBuffer& buffer, uint32_t n) {
  return narrowFieldText(buffer.readView(n));
}

Utf8Text readWideText(ByteBuffer& buffer, uint32_t n) { return wideFieldText(buffer.readView(n)); }
