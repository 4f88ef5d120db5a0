#ifndef RECOVER_REPORT_H_
#define RECOVER_REPORT_H_

#include <ostream>

#include "recover/scan.h"

// The scan's report in words a person reads: what the chain holds and how it
// ends (or where the index ends before it), what was found outside it and
// where (`csvFileName` is where the found entries went), the bytes that hold
// neither (free space, or damage: the format cannot tell), and the signs of
// damage.
void printReport(const ScanReport& report, const char* csvFileName, std::ostream& out);

#endif  // RECOVER_REPORT_H_
