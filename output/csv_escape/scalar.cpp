// One byte or unit at a time: the kernel of every build, and the one that
// every other kernel is tested against.
#include "output/csv_escape/fast_path.h"
#include "output/csv_escape/kernels.h"

namespace csv_escape {

KernelFunctions scalarKernel() { return {escapeBytesAs<NoFastBytes>, escapeUnits<NoFastPath>}; }

}  // namespace csv_escape
