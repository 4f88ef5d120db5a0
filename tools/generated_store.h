#ifndef TOOLS_GENERATED_STORE_H_
#define TOOLS_GENERATED_STORE_H_

#include <cstdint>

#include "tools/store_builder.h"

// A store of `entries` entries made deterministically from `seed`: the same
// arguments give the same bytes on every platform.
StoreBuilder generatedStore(StoreLayout layout, uint64_t entries, uint64_t seed);

#endif  // TOOLS_GENERATED_STORE_H_
