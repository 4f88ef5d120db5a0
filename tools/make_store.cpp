// Writes store files:
//   make-store examples FOLDER
//     the bundled sample stores, into FOLDER/current and FOLDER/legacy;
//   make-store generate current|legacy ENTRIES SEED FOLDER
//     a generated store of ENTRIES entries, into FOLDER.
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>

#include "support/generated_store.h"
#include "support/sample_store.h"

int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == "examples") {
    const std::filesystem::path folder(argv[2]);
    for (const auto& [layout, name] :
         {std::pair{StoreLayout::Current, "current"}, std::pair{StoreLayout::Legacy, "legacy"}}) {
      std::filesystem::create_directories(folder / name);
      sampleStore(layout).writeFiles(folder / name);
    }
    return 0;
  }
  if (argc == 6 && std::string_view(argv[1]) == "generate") {
    const std::string_view layoutName(argv[2]);
    if (layoutName == "current" || layoutName == "legacy") {
      const StoreLayout layout =
          layoutName == "current" ? StoreLayout::Current : StoreLayout::Legacy;
      const std::filesystem::path folder(argv[5]);
      std::filesystem::create_directories(folder);
      generatedStore(layout, std::stoull(argv[3]), std::stoull(argv[4])).writeFiles(folder);
      return 0;
    }
  }
  std::cerr << "usage: make-store examples FOLDER\n"
               "       make-store generate current|legacy ENTRIES SEED FOLDER\n";
  return 2;
}
