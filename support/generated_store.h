#ifndef SUPPORT_GENERATED_STORE_H_
#define SUPPORT_GENERATED_STORE_H_

#include <cstdint>

#include "support/store_builder.h"

// A store of `entries` entries made deterministically from `seed`: the same
// arguments give the same bytes on every platform.
//
// It looks like a real one: blocks of 200 to 400 entries, chained in an order
// other than their file order; record texts of 0 to 3000 characters, most
// short (median near 60), in English, accented Latin, Cyrillic or CJK with
// emoji, commas, quotes and line breaks mixed in; senders of up to 20 UTF-16
// units (16 bytes in the legacy layout); one entry in twenty sharing a recent
// record; times seconds to hours apart. The legacy store carries the same
// texts as UTF-8 bytes.
StoreBuilder generatedStore(StoreLayout layout, uint64_t entries, uint64_t seed);

#endif  // SUPPORT_GENERATED_STORE_H_
