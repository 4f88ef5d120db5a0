// Writes store files: `make-store examples FOLDER` writes the bundled sample
// stores into FOLDER/current and FOLDER/legacy.
#include <filesystem>
#include <iostream>
#include <string_view>

#include "tools/sample_store.h"

int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == "examples") {
    const std::filesystem::path folder(argv[2]);
    for (const auto& [layout, name] : {std::pair{StoreLayout::Current, "current"},
                                       std::pair{StoreLayout::Legacy, "legacy"}}) {
      std::filesystem::create_directories(folder / name);
      sampleStore(layout).writeFiles(folder / name);
    }
    return 0;
  }
  std::cerr << "usage: make-store examples FOLDER\n";
  return 2;
}
