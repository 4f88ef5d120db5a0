/*
 * Chooses one escaping kernel and sends both put functions through it. The choice starts at Avx2
 * and steps down to the first kernel whose functions are not null, with scalar as the last resort.
 * It is kept for the life of the process.
 */
#include "output/csv_escape.h"

#include "output/csv_escape/kernels.h"

namespace csv_escape {
namespace {

KernelFunctions functionsOf(Kernel kernel) {
  switch (kernel) {
    case Kernel::Avx2:
      return avx2Kernel();
    case Kernel::Ssse3:
      return ssse3Kernel();
    case Kernel::Vector:
      return vectorKernel();
    case Kernel::Scalar:
      break;
  }
  return scalarKernel();
}

// Chosen on first use, whenever that is: a call per text then costs one
// indirect call.
const KernelFunctions& best() {
  // Initialising a local static is thread-safe, so simultaneous first calls still make one choice.
  static const KernelFunctions functions = runnableKernel(Kernel::Avx2);
  return functions;
}

}  // namespace

std::vector<Kernel> availableKernels() {
  std::vector<Kernel> kernels{Kernel::Scalar};
  for (const Kernel kernel : {Kernel::Vector, Kernel::Ssse3, Kernel::Avx2}) {
    // A kernel's two pointers are null together, so testing one is enough.
    if (functionsOf(kernel).bytes != nullptr) kernels.push_back(kernel);
  }
  return kernels;
}

std::string_view kernelName(Kernel kernel) {
  switch (kernel) {
    case Kernel::Scalar:
      return "scalar";
    case Kernel::Vector:
      return "vector";
    case Kernel::Ssse3:
      return "ssse3";
    case Kernel::Avx2:
      break;
  }
  return "avx2";
}

KernelFunctions runnableKernel(Kernel kernel) {
  // Relies on the enumerators' order: from Avx2, 3, it tries 2 and 1, and Scalar, 0, ends the
  // loop.
  for (auto k = static_cast<int>(kernel); k > 0; --k) {
    const KernelFunctions functions = functionsOf(static_cast<Kernel>(k));
    if (functions.bytes != nullptr) return functions;
  }
  return scalarKernel();
}

Piece putEscapedBytes(char* out, const uint8_t* bytes, size_t n, StopAtNul stop) {
  return best().bytes(out, bytes, n, stop);
}

Piece putEscapedUnits(char* out, const uint8_t* units, size_t count, LastPiece last) {
  return best().units(out, units, count, last);
}

}  // namespace csv_escape
