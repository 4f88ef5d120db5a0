#ifndef SUPPORT_HOSTILE_STORE_H_
#define SUPPORT_HOSTILE_STORE_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/store_builder.h"

// Stores crafted against the recovery's scan: behind a short chain, index
// bytes that nearly every reading takes for entries whose record is a long,
// well-formed text, so that a scan that reads such a text again for each
// entry, each phase or each other reading does far more work than the
// export, which reads none of them. Each is made to `indexBytes` (or a
// little past it) and holds a data file of some 17 MB or more.
struct HostileStore {
  const char* name;
  std::function<StoreBuilder(StoreLayout layout, uint32_t indexBytes)> make;
};

// The crafted stores, in a fixed order: tests and figures name them so.
const std::vector<HostileStore>& hostileStores();

#endif  // SUPPORT_HOSTILE_STORE_H_
