// Writes store files:
//   make-store examples FOLDER
//     the bundled sample stores, into FOLDER/current and FOLDER/legacy;
//   make-store generate [--varied] current|legacy ENTRIES SEED FOLDER
//     a generated store of ENTRIES entries, into FOLDER; --varied fills the
//     bytes the format leaves open as the seed chooses, and prints the
//     choices.
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "support/generated_store.h"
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
               "       make-store generate [--varied] current|legacy ENTRIES SEED FOLDER\n";
  return 2;
}
