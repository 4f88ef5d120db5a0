#ifndef STORE_LITTLE_ENDIAN_H_
#define STORE_LITTLE_ENDIAN_H_

#include <cstdint>

// The store's numbers, little-endian at any offset, assembled from unsigned
// bytes on any host. The caller has checked that the bytes are there.
inline uint32_t loadU32Le(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

// Two's complement reinterpretation of the unsigned value, well defined
// since C++20.
inline int16_t loadI16Le(const uint8_t* p) {
  return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
}

#endif  // STORE_LITTLE_ENDIAN_H_
