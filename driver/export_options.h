#ifndef DRIVER_EXPORT_OPTIONS_H_
#define DRIVER_EXPORT_OPTIONS_H_

#include <span>
#include <string_view>

#include "store/store_format.h"

struct ExportOptions {
  // "/dump": one diagnostic line per entry on the error stream, no CSV file.
  bool dumpMode = false;
  // "/old": the legacy layout, read from zandrel.idx and zandrel.dat.
  StoreLayout layout = StoreLayout::Current;
};

// Every element counts, the program's own name included; a switch matches
// only as the whole, exact string. Anything else is ignored.
ExportOptions parseExportOptions(std::span<const std::string_view> arguments);

#endif  // DRIVER_EXPORT_OPTIONS_H_
