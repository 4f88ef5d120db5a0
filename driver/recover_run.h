#ifndef DRIVER_RECOVER_RUN_H_
#define DRIVER_RECOVER_RUN_H_

#include <ostream>
#include <span>
#include <string_view>

// zandrel-recover from its command line, `arguments` (in UTF-8, the
// program's name first; see parseRecoverOptions): load the store in STORE as
// the export does, write the entries found outside the chain to
// zandrel-recovered.csv in DIR in the export's CSV format, and print the two
// folders and a report to `out`. Returns the exit status: 0 once the report
// is made, or after the usage or version on `out`; 2 after a misuse, named
// on `err` before anything is read or written; -1 after one "unable to ..."
// line on `err`.
int runRecover(std::span<const std::string_view> arguments, std::ostream& out, std::ostream& err);

#endif  // DRIVER_RECOVER_RUN_H_
