/*
 * Hands all arguments and the standard streams to runExport, returning its status.
 */
#include <iostream>
#include <string_view>
#include <vector>

#include "driver/run.h"

int main(int argc, char** argv) {
  const std::vector<std::string_view> arguments(argv, argv + argc);
  return runExport(arguments, std::cout, std::cerr);
}
