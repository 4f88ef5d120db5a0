#ifndef SUPPORT_SAMPLE_STORE_H_
#define SUPPORT_SAMPLE_STORE_H_

#include "support/store_builder.h"

// The small stores bundled in examples/: a few dozen entries in blocks
// chained out of file order, texts in several scripts, an emoji, quotes,
// commas, CR LF and lone LF, an empty text and a record shared by two
// entries.
StoreBuilder sampleStore(StoreLayout layout);

#endif  // SUPPORT_SAMPLE_STORE_H_
