#ifndef DRIVER_RUN_OPTIONS_H_
#define DRIVER_RUN_OPTIONS_H_

#include <span>
#include <string>
#include <string_view>

#include "store/store_format.h"

struct RunOptions {
  // "/dump": one diagnostic line per entry on the error stream, no CSV file.
  bool dumpMode = false;
  // "/old": the legacy layout, read from the files named after baseName.
  StoreLayout layout = StoreLayout::Current;
  std::string baseName = "zandrel5";
};

// Every element counts, the program's own name included; a switch matches
// only as the whole, exact string. Anything else is ignored.
RunOptions parseRunOptions(std::span<const std::string_view> arguments);

#endif  // DRIVER_RUN_OPTIONS_H_
