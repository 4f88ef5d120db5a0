#ifndef DRIVER_EXPORT_RUN_H_
#define DRIVER_EXPORT_RUN_H_

#include <ostream>
#include <span>
#include <string_view>

// The whole conversion in the current directory: load the store named by the
// switches in `arguments`, write zandrel.csv (or dump lines to `err`), print
// the entry count to `out`. Returns the exit status: 0, or -1 after one
// "unable to ..." line on `err`.
int runExport(std::span<const std::string_view> arguments, std::ostream& out, std::ostream& err);

#endif  // DRIVER_EXPORT_RUN_H_
