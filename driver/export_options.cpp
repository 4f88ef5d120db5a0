/*
 * Searches the whole argument list once per switch, so order and repeats do not matter and both
 * can be set.
 */
#include "driver/export_options.h"

#include <algorithm>

ExportOptions parseExportOptions(std::span<const std::string_view> arguments) {
  ExportOptions options;
  auto given = [arguments](std::string_view name) {
    return std::find(arguments.begin(), arguments.end(), name) != arguments.end();
  };
  if (given("/dump")) options.dumpMode = true;
  if (given("/old")) options.layout = StoreLayout::Legacy;
  return options;
}
