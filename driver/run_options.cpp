/*
 * Searches the whole argument list once per switch, so order and repeats do not matter.
 */
#include "driver/run_options.h"

#include <algorithm>

RunOptions parseRunOptions(std::span<const std::string_view> arguments) {
  RunOptions options;
  auto given = [arguments](std::string_view name) {
    return std::find(arguments.begin(), arguments.end(), name) != arguments.end();
  };
  if (given("/dump")) options.dumpMode = true;
  if (given("/old")) {
    // Layout and base name change together, since each layout has its own files.
    options.layout = StoreLayout::Legacy;
    options.baseName = "zandrel";
  }
  return options;
}
