// Writes store files:
//   make-store examples FOLDER
//     the bundled sample stores, into FOLDER/current and FOLDER/legacy;
//   make-store generate [--varied] current|legacy ENTRIES SEED FOLDER
//     a generated store of ENTRIES entries, into FOLDER; --varied fills the
//     bytes the format leaves open as the seed chooses, and prints the
//     choices;
//   make-store crafted [K current|legacy INDEX_BYTES FOLDER]
//     crafted store K of support/hostile_store.h with an index of
//     INDEX_BYTES or a little more, into FOLDER; alone, lists them;
//   make-store robustness [K current|legacy FOLDER]
//     the robustness tests' store K, its data file sparse; alone, lists
//     them.
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "support/generated_store.h"
#include "support/hostile_store.h"
#include "support/sample_store.h"

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  if (args.size() == 2 && args[0] == "examples") {
    const std::filesystem::path folder(args[1]);
    for (const auto& [layout, name] :
         {std::pair{StoreLayout::Current, "current"}, std::pair{StoreLayout::Legacy, "legacy"}}) {
      std::filesystem::create_directories(folder / name);
      sampleStore(layout).writeFiles(folder / name);
    }
    return 0;
  }
  // The stores of support/hostile_store.h, numbered from 1; alone, the
  // word lists them: number, layouts, name.
  const auto layoutOf = [](std::string_view name) {
    return name == "legacy" ? StoreLayout::Legacy : StoreLayout::Current;
  };
  const bool layoutNamed = args.size() >= 3 && (args[2] == "current" || args[2] == "legacy");
  if (!args.empty() && args[0] == "crafted") {
    const std::vector<CraftedStore>& stores = craftedStores();
    if (args.size() == 1) {
      for (size_t k = 0; k < stores.size(); ++k) {
        std::cout << k + 1 << " current,legacy " << stores[k].name << "\n";
      }
      return 0;
    }
    const size_t k = args.size() == 5 && layoutNamed ? std::stoul(std::string(args[1])) : 0;
    if (k >= 1 && k <= stores.size()) {
      const std::filesystem::path folder(args[4]);
      std::filesystem::create_directories(folder);
      stores[k - 1]
          .make(layoutOf(args[2]), static_cast<uint32_t>(std::stoul(std::string(args[3]))))
          .writeFiles(folder);
      return 0;
    }
  }
  if (!args.empty() && args[0] == "robustness") {
    const std::vector<RobustnessStore>& stores = robustnessStores();
    if (args.size() == 1) {
      for (size_t k = 0; k < stores.size(); ++k) {
        std::cout << k + 1 << (stores[k].legacyToo ? " current,legacy " : " current ")
                  << stores[k].name << "\n";
      }
      return 0;
    }
    const size_t k = args.size() == 4 && layoutNamed ? std::stoul(std::string(args[1])) : 0;
    if (k >= 1 && k <= stores.size()) {
      const std::filesystem::path folder(args[3]);
      std::filesystem::create_directories(folder);
      writeStoreFiles(stores[k - 1].make(layoutOf(args[2])), folder);
      return 0;
    }
  }
  const bool varied = args.size() == 6 && args[1] == "--varied";
  if (varied) args.erase(args.begin() + 1);
  if (args.size() == 5 && args[0] == "generate" && (args[1] == "current" || args[1] == "legacy")) {
    const StoreLayout layout = args[1] == "current" ? StoreLayout::Current : StoreLayout::Legacy;
    const uint64_t seed = std::stoull(std::string(args[3]));
    const std::filesystem::path folder(args[4]);
    std::filesystem::create_directories(folder);
    generatedStore(layout, std::stoull(std::string(args[2])), seed,
                   varied ? StoreVariety::Varied : StoreVariety::Plain)
        .writeFiles(folder);
    if (varied) std::cout << describeVariety(varietyChoices(seed));
    return 0;
  }
  std::cerr << "usage: make-store examples FOLDER\n"
               "       make-store generate [--varied] current|legacy ENTRIES SEED FOLDER\n"
               "       make-store crafted [K current|legacy INDEX_BYTES FOLDER]\n"
               "       make-store robustness [K current|legacy FOLDER]\n";
  return 2;
}
