// Counts what zandrel-recover's scan finds on damaged generated stores:
//   recover-figures STORES ENTRIES COPIES [LARGE_STORES LARGE_ENTRIES LARGE_COPIES]
// For each layout, STORES stores of ENTRIES to twice ENTRIES entries (seeds
// 1 to STORES), each damaged COPIES times in each way, and LARGE_STORES more
// of LARGE_ENTRIES entries each (seeds from 1001), damaged LARGE_COPIES times. An entry is
// recoverable when the export no longer writes it and its own index bytes
// and its record's bytes survived; a found entry is invented when no entry of
// the undamaged store lies at its offset with the same dataOffset,
// timestamp and entryNumber. Undamaged stores and images of random bytes are
// scanned too: nothing may be found there.
#include <cinttypes>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "recover/scan.h"
#include "support/generated_store.h"
#include "support/store_damage.h"

namespace {

struct Tally {
  uint64_t copies = 0;
  uint64_t entries = 0;      // in the undamaged stores
  uint64_t dropped = 0;      // that the export no longer writes
  uint64_t recoverable = 0;  // of those, whose bytes survived
  uint64_t recovered = 0;
  uint64_t found = 0;
  uint64_t invented = 0;
  uint64_t damagedFinds = 0;  // real entries found with some of their bytes changed
};

std::vector<FoundEntry> scan(const StoreBuilder& store) {
  ByteBuffer index = bufferOf(store.index());
  ByteBuffer data = bufferOf(store.data());
  std::vector<FoundEntry> found;
  scanStore(index, data, store.layout(),
            [&found](const FoundEntry& entry) { found.push_back(entry); });
  return found;
}

bool sameFields(const std::string& entry, const FoundEntry& found, const StoreBuilder& damaged) {
  return u32At(entry, kTimestampOffset) == found.row.timestamp &&
         u32At(entry, kEntryNumberOffset) == found.row.entryNumber &&
         u32At(damaged.index(), found.indexOffset + kDataOffsetOffset) ==
             u32At(entry, kDataOffsetOffset);
}

void count(const std::map<uint32_t, EntryBytes>& truth, const StoreBuilder& damaged, Tally& tally) {
  const std::set<uint32_t> written = chainOf(damaged).entries;
  std::set<uint32_t> found;
  for (const FoundEntry& entry : scan(damaged)) {
    found.insert(entry.indexOffset);
    ++tally.found;
    const auto real = truth.find(entry.indexOffset);
    if (real == truth.end() || !sameFields(real->second.entry, entry, damaged)) {
      ++tally.invented;
    } else if (!survived(damaged, entry.indexOffset, real->second)) {
      ++tally.damagedFinds;
    }
  }
  ++tally.copies;
  tally.entries += truth.size();
  for (const auto& [at, bytes] : truth) {
    if (written.count(at)) continue;
    ++tally.dropped;
    if (!survived(damaged, at, bytes)) continue;
    ++tally.recoverable;
    tally.recovered += found.count(at);
  }
}

void printRow(const char* layout, const char* what, const Tally& t) {
  const double dropped = t.entries ? 100.0 * double(t.dropped) / double(t.entries) : 0.0;
  const double recall = t.recoverable ? 100.0 * double(t.recovered) / double(t.recoverable) : 100.0;
  std::printf("%-7s %-38s %6" PRIu64 " %9.2f%% %11" PRIu64 " %10" PRIu64 " %8.3f%% %8" PRIu64
              " %8" PRIu64 "\n",
              layout, what, t.copies, dropped, t.recoverable, t.recovered, recall, t.invented,
              t.damagedFinds);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 7) {
    std::fprintf(stderr,
                 "usage: recover-figures STORES ENTRIES COPIES "
                 "[LARGE_STORES LARGE_ENTRIES LARGE_COPIES]\n");
    return 2;
  }
  struct Store {
    uint64_t entries;
    uint64_t seed;
    uint64_t copies;
  };
  std::vector<Store> plan;
  const uint64_t stores = std::stoull(argv[1]);
  const uint64_t entries = std::stoull(argv[2]);
  for (uint64_t seed = 1; seed <= stores; ++seed) {
    plan.push_back({entries + (seed - 1) * entries / stores, seed, std::stoull(argv[3])});
  }
  if (argc == 7) {
    for (uint64_t i = 0; i < std::stoull(argv[4]); ++i) {
      plan.push_back({std::stoull(argv[5]), 1001 + i, std::stoull(argv[6])});
    }
  }

  std::printf("%-7s %-38s %6s %10s %11s %10s %9s %8s %8s\n", "layout", "damage", "copies",
              "dropped", "recoverable", "recovered", "recall", "invented", "damaged");
  bool clean = true;
  for (const StoreLayout layout : {StoreLayout::Current, StoreLayout::Legacy}) {
    const char* name = layout == StoreLayout::Current ? "current" : "legacy";
    Tally undamaged;
    Tally random;
    std::vector<Tally> kinds(damageKinds().size());
    for (const auto& [storeEntries, seed, copies] : plan) {
      const StoreBuilder original = generatedStore(layout, storeEntries, seed);
      const std::map<uint32_t, EntryBytes> truth = entryBytes(original);
      const StoreChain chain = chainOf(original);
      count(truth, original, undamaged);
      for (size_t k = 0; k < kinds.size(); ++k) {
        for (uint64_t copy = 0; copy < copies; ++copy) {
          std::mt19937_64 generator(seed * 1000003 + k * 1009 + copy);
          StoreBuilder damaged = original;
          damageKinds()[k].apply(damaged, chain, generator);
          count(truth, damaged, kinds[k]);
        }
      }
      // Random bytes, as large as the store's files, and with a small data
      // file that more offsets land in.
      std::mt19937_64 generator(seed);
      for (const size_t dataSize : {original.data().size(), size_t{4096}}) {
        StoreBuilder noise(layout);
        for (size_t i = 0; i < original.index().size(); ++i) {
          noise.index().push_back(static_cast<char>(generator()));
        }
        for (size_t i = 0; i < dataSize; ++i)
          noise.data().push_back(static_cast<char>(generator()));
        random.found += scan(noise).size();
        ++random.copies;
      }
    }
    random.invented = random.found;
    printRow(name, "none", undamaged);
    printRow(name, "random bytes", random);
    clean = clean && undamaged.found == 0 && random.found == 0;
    for (size_t k = 0; k < kinds.size(); ++k) {
      printRow(name, damageKinds()[k].name, kinds[k]);
      clean =
          clean && kinds[k].invented == 0 && kinds[k].recovered * 100 >= kinds[k].recoverable * 99;
    }
  }
  std::printf("%s\n", clean ? "PASS: nothing invented, recall at least 99 % on every kind"
                            : "FAIL: an invented entry, or recall under 99 %");
  return clean ? 0 : 1;
}
