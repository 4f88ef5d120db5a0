#ifndef DRIVER_RECOVER_RUN_H_
#define DRIVER_RECOVER_RUN_H_

#include <ostream>
#include <span>
#include <string_view>

inline constexpr const char* kRecoveredCsvFileName = "zandrel-recovered.csv";

// The whole recovery in the current directory: load the store named by the
// switches in `arguments` as the export does, write the entries found
// outside the chain to zandrel-recovered.csv in the export's CSV format, and
// print a report to `out`. Returns the exit status: 0 once the report is
// made, or -1 after one "unable to ..." line on `err`.
int runRecover(std::span<const std::string_view> arguments, std::ostream& out, std::ostream& err);

#endif  // DRIVER_RECOVER_RUN_H_
