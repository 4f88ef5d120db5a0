#ifndef OUTPUT_CSV_ESCAPE_KERNELS_H_
#define OUTPUT_CSV_ESCAPE_KERNELS_H_

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "output/csv_escape.h"

// The ways of escaping one by one: one file each, for the chooser behind
// putEscapedBytes and putEscapedUnits, and for the tests and benchmarks that
// hold them against each other.
namespace csv_escape {

using BytesKernel = Piece (*)(char* out, const uint8_t* bytes, size_t n, StopAtNul stop);
using UnitsKernel = Piece (*)(char* out, const uint8_t* units, size_t count, LastPiece last);

struct KernelFunctions {
  BytesKernel bytes;
  UnitsKernel units;
};

// Slowest first: one byte or unit at a time (every build); the vector types
// of GCC and Clang (what an aarch64 build runs); SSSE3 and AVX2 on x86-64.
// A kernel that assumes a little-endian host is never used on another.
enum class Kernel { Scalar, Vector, Ssse3, Avx2 };

// A kernel's functions; both null where this build or processor lacks it.
KernelFunctions scalarKernel();
KernelFunctions vectorKernel();
KernelFunctions ssse3Kernel();
KernelFunctions avx2Kernel();

// The kernels this build and processor run, scalar first, the fastest last.
std::vector<Kernel> availableKernels();
std::string_view kernelName(Kernel kernel);
// The functions of `kernel`, or of the next one below it that this build
// and processor run.
KernelFunctions runnableKernel(Kernel kernel);

}  // namespace csv_escape

#endif  // OUTPUT_CSV_ESCAPE_KERNELS_H_
