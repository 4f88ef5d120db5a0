// Counts what zandrel-recover's scan finds on damaged generated stores:
//   recover-figures [--mode plain|varied] [--layout current|legacy] [--kind K]
//                   STORES ENTRIES COPIES [LARGE_STORES LARGE_ENTRIES LARGE_COPIES]
//   recover-figures --kinds
//   recover-figures --dump plain|varied current|legacy K SEED COPY ENTRIES FOLDER
//   recover-figures --dump plain|varied current|legacy noise SEED 0|1 ENTRIES FOLDER
// For each generator mode and layout (or the one named), STORES stores of
// ENTRIES to twice ENTRIES entries (seeds 1 to STORES), each damaged COPIES
// times in each way (or in way K only, as --kinds numbers them; K 0 is the
// undamaged stores and the random bytes), and LARGE_STORES more of
// LARGE_ENTRIES entries each (seeds from 1001), damaged LARGE_COPIES times.
//
// An entry is recoverable when the export no longer writes it and its own
// index bytes and its record's bytes survived; a found entry is invented when
// no entry of the undamaged store lies at its offset with the same
// dataOffset, timestamp and entryNumber, or when the export still writes it,
// unless it writes the row of an entry that neither the export nor the scan
// gives back intact at its own place: a copy in a block's room standing in
// for it ("in for", once for each such entry).
// Undamaged stores and images of random bytes are scanned too: nothing may be
// found there. Each damaged copy is judged on its own as well: a copy with
// nothing recoverable counts as 100 % recall, and every copy must reach 99 %.
//
// --dump writes one damaged copy (K 0: the undamaged store) into FOLDER, the
// undamaged store into FOLDER/undamaged, and FOLDER/truth.txt, the index
// offsets of its recoverable entries, one a line; it prints a varied store's
// choices and what the scan found there. With `noise` it writes the random
// bytes scanned for that store (COPY 0: a data file as large as the store's,
// 1: one of 4096 bytes) and where the scan found entries in them.
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "recover/scan.h"
#include "support/generated_store.h"
#include "support/store_damage.h"

namespace {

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

// What the scan made of one store, by index offset.
struct Outcome {
  uint64_t entries = 0;  // in the undamaged store
  uint64_t dropped = 0;  // that the export no longer writes
  uint64_t found = 0;
  uint64_t damagedFinds = 0;  // real entries found with some of their bytes changed
  uint64_t standIns = 0;      // copies found of entries lost at their own place
  std::vector<uint32_t> recoverable;
  std::vector<uint32_t> missed;  // recoverable, not found
  std::vector<uint32_t> invented;
};

// The bytes an entry's row is made of: its fixed fields but the reserved
// byte, and its text up to its end. Two entries alike in these write one row.
std::string rowOf(std::string_view entry, StoreLayout layout) {
  const size_t unit = layout == StoreLayout::Current ? 2 : 1;
  size_t end = kEntryFixedSize;
  while (end + unit <= entry.size() && entry.substr(end, unit) != std::string(unit, '\0')) {
    end += unit;
  }
  return std::string(entry.substr(kDataOffsetOffset, end - kDataOffsetOffset));
}

Outcome judge(const std::map<uint32_t, EntryBytes>& truth, const StoreBuilder& damaged) {
  Outcome outcome;
  outcome.entries = truth.size();
  const std::set<uint32_t> written = chainOf(damaged).entries;
  const std::vector<FoundEntry> finds = scan(damaged);
  std::set<uint32_t> found;
  for (const FoundEntry& entry : finds) found.insert(entry.indexOffset);
  // A block's room can keep copies of its entries (what moving entries down
  // leaves). A copy that writes the row of an entry that neither the export
  // nor the scan gives back intact at its own place stands in for it, once;
  // any other copy is one row too many.
  const StoreLayout layout = damaged.layout();
  std::map<std::string, uint32_t> byRow;
  for (const auto& [at, bytes] : truth) byRow.emplace(rowOf(bytes.entry, layout), at);
  std::set<uint32_t> stoodIn;
  for (const FoundEntry& entry : finds) {
    ++outcome.found;
    const auto real = truth.find(entry.indexOffset);
    if (real != truth.end() && sameFields(real->second.entry, entry, damaged) &&
        !written.count(entry.indexOffset)) {
      if (!survived(damaged, entry.indexOffset, real->second)) ++outcome.damagedFinds;
      continue;
    }
    const auto original = byRow.find(rowOf(
        std::string_view(damaged.index()).substr(entry.indexOffset, damaged.entrySize()), layout));
    if (real == truth.end() && original != byRow.end() && !found.count(original->second) &&
        (!written.count(original->second) ||
         !survived(damaged, original->second, truth.at(original->second))) &&
        stoodIn.insert(original->second).second) {
      ++outcome.standIns;
      continue;
    }
    outcome.invented.push_back(entry.indexOffset);
  }
  for (const auto& [at, bytes] : truth) {
    if (written.count(at)) continue;
    ++outcome.dropped;
    if (!survived(damaged, at, bytes)) continue;
    outcome.recoverable.push_back(at);
    if (!found.count(at)) outcome.missed.push_back(at);
  }
  return outcome;
}

// Recall got/able below that of the other copy, in integers; a copy with
// nothing to find is at 100 %. On a tie, the one that missed more.
bool worse(uint64_t got, uint64_t able, uint64_t otherGot, uint64_t otherAble) {
  const uint64_t g = able ? got : 1;
  const uint64_t a = able ? able : 1;
  const uint64_t og = otherAble ? otherGot : 1;
  const uint64_t oa = otherAble ? otherAble : 1;
  return g * oa < og * a || (g * oa == og * a && a - g > oa - og);
}

// A damaged copy, as --dump takes it.
struct CopyName {
  uint64_t seed = 0;
  uint64_t copy = 0;
  uint64_t entries = 0;
};

struct Tally {
  uint64_t copies = 0;
  uint64_t entries = 0;
  uint64_t dropped = 0;
  uint64_t recoverable = 0;
  uint64_t recovered = 0;
  uint64_t found = 0;
  uint64_t invented = 0;
  uint64_t damagedFinds = 0;
  uint64_t standIns = 0;
  uint64_t under99 = 0;  // copies under 99 % recall
  // The copy of lowest recall (on a tie, the most missed), and the one with
  // the most invented entries.
  uint64_t worstRecovered = 0;
  uint64_t worstRecoverable = 0;
  CopyName worst;
  uint64_t mostInvented = 0;
  CopyName inventor;

  void add(const Outcome& o, const CopyName& name) {
    const uint64_t able = o.recoverable.size();
    const uint64_t got = able - o.missed.size();
    ++copies;
    entries += o.entries;
    dropped += o.dropped;
    recoverable += able;
    recovered += got;
    found += o.found;
    invented += o.invented.size();
    damagedFinds += o.damagedFinds;
    standIns += o.standIns;
    if (got * 100 < able * 99) ++under99;
    if (copies == 1 || worse(got, able, worstRecovered, worstRecoverable)) {
      worstRecovered = got;
      worstRecoverable = able;
      worst = name;
    }
    if (o.invented.size() > mostInvented) {
      mostInvented = o.invented.size();
      inventor = name;
    }
  }
};

double percent(uint64_t part, uint64_t whole) {
  return whole ? 100.0 * double(part) / double(whole) : 100.0;
}

const char* modeName(StoreVariety mode) { return mode == StoreVariety::Plain ? "plain" : "varied"; }
const char* layoutName(StoreLayout layout) {
  return layout == StoreLayout::Current ? "current" : "legacy";
}

void printHeader() {
  std::printf("%-6s %-7s %2s %-38s %6s %8s %11s %10s %9s %8s %7s %7s %4s %9s %13s %s\n", "mode",
              "layout", "K", "damage", "copies", "dropped", "recoverable", "recovered", "recall",
              "invented", "damaged", "in for", "<99%", "worst", "of", "seed/copy");
}

void printRow(StoreVariety mode, StoreLayout layout, const std::string& kind, const char* what,
              const Tally& t) {
  std::printf("%-6s %-7s %2s %-38s %6" PRIu64 " %7.2f%% %11" PRIu64 " %10" PRIu64
              " %8.3f%% %8" PRIu64 " %7" PRIu64 " %7" PRIu64 " %4" PRIu64 " %8.3f%% %13s %" PRIu64
              "/%" PRIu64 "\n",
              modeName(mode), layoutName(layout), kind.c_str(), what, t.copies,
              t.entries ? percent(t.dropped, t.entries) : 0.0, t.recoverable, t.recovered,
              percent(t.recovered, t.recoverable), t.invented, t.damagedFinds, t.standIns,
              t.under99, percent(t.worstRecovered, t.worstRecoverable),
              (std::to_string(t.worstRecovered) + "/" + std::to_string(t.worstRecoverable)).c_str(),
              t.worst.seed, t.worst.copy);
}

// Images of random bytes hold no entries to find: only what was found counts.
void printRandomRow(StoreVariety mode, StoreLayout layout, uint64_t files, uint64_t found) {
  std::printf("%-6s %-7s %2s %-38s %6" PRIu64 " %8s %11s %10s %9s %8" PRIu64 "\n", modeName(mode),
              layoutName(layout), "-", "random bytes", files, "", "", "", "", found);
}

// Images of random bytes for the store `original`: an index as large as its
// own, with a data file as large as its own and with one of 4096 bytes, that
// more offsets land in.
std::vector<StoreBuilder> noiseImages(const StoreBuilder& original, uint64_t seed) {
  std::vector<StoreBuilder> images;
  std::mt19937_64 generator(seed);
  for (const size_t dataSize : {original.data().size(), size_t{4096}}) {
    StoreBuilder noise(original.layout());
    for (size_t i = 0; i < original.index().size(); ++i) {
      noise.index().push_back(static_cast<char>(generator()));
    }
    for (size_t i = 0; i < dataSize; ++i) {
      noise.data().push_back(static_cast<char>(generator()));
    }
    images.push_back(std::move(noise));
  }
  return images;
}

// The copy of `original` damaged in way `kind` (0: none).
StoreBuilder damagedCopy(const StoreBuilder& original, const StoreChain& chain, size_t kind,
                         uint64_t seed, uint64_t copy) {
  StoreBuilder damaged = original;
  if (kind == 0) return damaged;
  std::mt19937_64 generator(seed * 1000003 + (kind - 1) * 1009 + copy);
  damageKinds()[kind - 1].apply(damaged, chain, generator);
  return damaged;
}

std::optional<StoreVariety> modeNamed(std::string_view name) {
  if (name == "plain") return StoreVariety::Plain;
  if (name == "varied") return StoreVariety::Varied;
  return std::nullopt;
}

std::optional<StoreLayout> layoutNamed(std::string_view name) {
  if (name == "current") return StoreLayout::Current;
  if (name == "legacy") return StoreLayout::Legacy;
  return std::nullopt;
}

std::optional<size_t> kindNamed(std::string_view name) {
  size_t kind = 0;
  const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), kind);
  if (error != std::errc() || end != name.data() + name.size() || kind > damageKinds().size()) {
    return std::nullopt;
  }
  return kind;
}

int dump(StoreVariety mode, StoreLayout layout, size_t kind, uint64_t seed, uint64_t copy,
         uint64_t entries, const std::filesystem::path& folder) {
  const StoreBuilder original = generatedStore(layout, entries, seed, mode);
  const StoreBuilder damaged = damagedCopy(original, chainOf(original), kind, seed, copy);
  const Outcome outcome = judge(entryBytes(original), damaged);
  std::filesystem::create_directories(folder / "undamaged");
  damaged.writeFiles(folder);
  original.writeFiles(folder / "undamaged");
  std::ofstream truth(folder / "truth.txt", std::ios::trunc);
  for (const uint32_t at : outcome.recoverable) truth << at << '\n';
  if (!truth) {
    std::fprintf(stderr, "cannot write %s\n", (folder / "truth.txt").string().c_str());
    return 1;
  }
  std::printf("%s %s, %" PRIu64 " entries, seed %" PRIu64 ", %s, copy %" PRIu64 "\n",
              modeName(mode), layoutName(layout), entries, seed,
              kind ? damageKinds()[kind - 1].name : "undamaged", copy);
  if (mode == StoreVariety::Varied)
    std::printf("%s", describeVariety(varietyChoices(seed)).c_str());
  std::printf("dropped by the export %" PRIu64 ", recoverable %zu, found %" PRIu64
              ", recovered %zu, invented %zu\n",
              outcome.dropped, outcome.recoverable.size(), outcome.found,
              outcome.recoverable.size() - outcome.missed.size(), outcome.invented.size());
  for (const auto& [what, offsets] :
       {std::pair{"missed", &outcome.missed}, std::pair{"invented", &outcome.invented}}) {
    for (size_t i = 0; i < offsets->size() && i < 20; ++i) {
      std::printf("%s at %" PRIu32 "\n", what, (*offsets)[i]);
    }
    if (offsets->size() > 20) std::printf("%s: %zu more\n", what, offsets->size() - 20);
  }
  return 0;
}

int usage();

// Random bytes: what the scan found in them, all of it found where nothing
// is.
int dumpNoise(StoreVariety mode, StoreLayout layout, uint64_t seed, uint64_t copy, uint64_t entries,
              const std::filesystem::path& folder) {
  std::vector<StoreBuilder> images = noiseImages(generatedStore(layout, entries, seed, mode), seed);
  if (copy >= images.size()) return usage();
  std::filesystem::create_directories(folder);
  images[copy].writeFiles(folder);
  const std::vector<FoundEntry> found = scan(images[copy]);
  std::printf("random bytes for the %s %s store of %" PRIu64 " entries, seed %" PRIu64
              ", data file %zu bytes: found %zu\n",
              modeName(mode), layoutName(layout), entries, seed, images[copy].data().size(),
              found.size());
  for (const FoundEntry& entry : found) std::printf("found at %" PRIu32 "\n", entry.indexOffset);
  return 0;
}

int usage() {
  std::fprintf(stderr,
               "usage: recover-figures [--mode plain|varied] [--layout current|legacy] [--kind K]\n"
               "                       STORES ENTRIES COPIES "
               "[LARGE_STORES LARGE_ENTRIES LARGE_COPIES]\n"
               "       recover-figures --kinds\n"
               "       recover-figures --dump plain|varied current|legacy K SEED COPY ENTRIES "
               "FOLDER\n"
               "       recover-figures --dump plain|varied current|legacy noise SEED 0|1 ENTRIES "
               "FOLDER\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  if (args.size() == 1 && args[0] == "--kinds") {
    for (size_t k = 0; k < damageKinds().size(); ++k) {
      std::printf("%2zu %s\n", k + 1, damageKinds()[k].name);
    }
    return 0;
  }
  if (args.size() == 8 && args[0] == "--dump") {
    const auto mode = modeNamed(args[1]);
    const auto layout = layoutNamed(args[2]);
    const auto kind = kindNamed(args[3]);
    if (mode && layout && args[3] == "noise") {
      return dumpNoise(*mode, *layout, std::stoull(std::string(args[4])),
                       std::stoull(std::string(args[5])), std::stoull(std::string(args[6])),
                       std::string(args[7]));
    }
    if (!mode || !layout || !kind) return usage();
    return dump(*mode, *layout, *kind, std::stoull(std::string(args[4])),
                std::stoull(std::string(args[5])), std::stoull(std::string(args[6])),
                std::string(args[7]));
  }

  std::vector<StoreVariety> modes = {StoreVariety::Plain, StoreVariety::Varied};
  std::vector<StoreLayout> layouts = {StoreLayout::Current, StoreLayout::Legacy};
  std::optional<size_t> onlyKind;
  while (args.size() >= 2 && args[0].starts_with("--")) {
    if (args[0] == "--mode" && modeNamed(args[1])) {
      modes = {*modeNamed(args[1])};
    } else if (args[0] == "--layout" && layoutNamed(args[1])) {
      layouts = {*layoutNamed(args[1])};
    } else if (args[0] == "--kind" && kindNamed(args[1])) {
      onlyKind = kindNamed(args[1]);
    } else {
      return usage();
    }
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.size() != 3 && args.size() != 6) return usage();

  struct Store {
    uint64_t entries;
    uint64_t seed;
    uint64_t copies;
  };
  std::vector<Store> plan;
  const uint64_t stores = std::stoull(std::string(args[0]));
  const uint64_t entries = std::stoull(std::string(args[1]));
  for (uint64_t seed = 1; seed <= stores; ++seed) {
    plan.push_back(
        {entries + (seed - 1) * entries / stores, seed, std::stoull(std::string(args[2]))});
  }
  if (args.size() == 6) {
    for (uint64_t i = 0; i < std::stoull(std::string(args[3])); ++i) {
      plan.push_back(
          {std::stoull(std::string(args[4])), 1001 + i, std::stoull(std::string(args[5]))});
    }
  }
  std::vector<size_t> kinds;  // numbered from 1
  for (size_t k = 1; k <= damageKinds().size(); ++k) {
    if (!onlyKind || *onlyKind == k) kinds.push_back(k);
  }
  const bool undamagedToo = !onlyKind || *onlyKind == 0;

  printHeader();
  uint64_t invented = 0;
  uint64_t under99 = 0;
  uint64_t foundOnWhole = 0;
  std::vector<std::string> repro;
  for (const StoreVariety mode : modes) {
    for (const StoreLayout layout : layouts) {
      Tally undamaged;
      uint64_t noiseFiles = 0;
      uint64_t noiseFound = 0;
      std::vector<Tally> tallies(damageKinds().size() + 1);
      for (const auto& [storeEntries, seed, copies] : plan) {
        const StoreBuilder original = generatedStore(layout, storeEntries, seed, mode);
        const std::map<uint32_t, EntryBytes> truth = entryBytes(original);
        const StoreChain chain = chainOf(original);
        for (const size_t k : kinds) {
          for (uint64_t copy = 0; copy < copies; ++copy) {
            tallies[k].add(judge(truth, damagedCopy(original, chain, k, seed, copy)),
                           {seed, copy, storeEntries});
          }
        }
        if (!undamagedToo) continue;
        undamaged.add(judge(truth, original), {seed, 0, storeEntries});
        for (const StoreBuilder& noise : noiseImages(original, seed)) {
          noiseFound += scan(noise).size();
          ++noiseFiles;
        }
      }
      if (undamagedToo) {
        printRow(mode, layout, "-", "none", undamaged);
        printRandomRow(mode, layout, noiseFiles, noiseFound);
        foundOnWhole += undamaged.found + noiseFound;
      }
      for (const size_t k : kinds) {
        const Tally& t = tallies[k];
        printRow(mode, layout, std::to_string(k), damageKinds()[k - 1].name, t);
        invented += t.invented;
        under99 += t.under99;
        const std::string dump = std::string("recover-figures --dump ") + modeName(mode) + " " +
                                 layoutName(layout) + " " + std::to_string(k) + " ";
        auto name = [](const CopyName& c) {
          return std::to_string(c.seed) + " " + std::to_string(c.copy) + " " +
                 std::to_string(c.entries);
        };
        if (t.under99) repro.push_back("worst:    " + dump + name(t.worst) + " FOLDER");
        if (t.mostInvented) repro.push_back("invented: " + dump + name(t.inventor) + " FOLDER");
      }
    }
  }
  if (!repro.empty()) {
    std::printf("\nThe worst copy of each kind under 99 %%, and the one with the most invented:\n");
    for (const std::string& line : repro) std::printf("%s\n", line.c_str());
  }
  const bool pass = invented == 0 && under99 == 0 && foundOnWhole == 0;
  if (pass) {
    std::printf(
        "PASS: nothing invented, nothing found on undamaged stores or random bytes, every "
        "damaged store at least 99 %% recall\n");
  } else {
    std::printf("FAIL: %" PRIu64 " invented, %" PRIu64
                " found on undamaged stores or random bytes, %" PRIu64
                " damaged stores under 99 %% recall\n",
                invented, foundOnWhole, under99);
  }
  return pass ? 0 : 1;
}
