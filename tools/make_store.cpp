// Writes store files:
//   make-store examples FOLDER
//     the bundled sample stores, into FOLDER/current and FOLDER/legacy;
//   make-store generate [--varied] current|legacy ENTRIES SEED FOLDER
//     a generated store of ENTRIES entries, into FOLDER; --varied fills the
//     bytes the format leaves open as the seed chooses, and prints the
//     choices;
//   make-store hostile K current|legacy INDEX_BYTES FOLDER
//     crafted store K (support/hostile_store.h, from 1) with an index of
//     INDEX_BYTES or a little more, into FOLDER; `make-store hostile` lists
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
  if (args.size() == 1 && args[0] == "hostile") {
    for (size_t k = 0; k < hostileStores().size(); ++k) {
      std::cout << k + 1 << ". " << hostileStores()[k].name << "\n";
    }
    return 0;
  }
  if (args.size() == 5 && args[0] == "hostile" && (args[2] == "current" || args[2] == "legacy")) {
    const size_t kind = std::stoul(std::string(args[1]));
    if (kind >= 1 && kind <= hostileStores().size()) {
      const StoreLayout layout = args[2] == "current" ? StoreLayout::Current : StoreLayout::Legacy;
      const std::filesystem::path folder(args[4]);
      std::filesystem::create_directories(folder);
      hostileStores()[kind - 1]
          .make(layout, static_cast<uint32_t>(std::stoul(std::string(args[3]))))
          .writeFiles(folder);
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
               "       make-store hostile [K current|legacy INDEX_BYTES FOLDER]\n";
  return 2;
}
