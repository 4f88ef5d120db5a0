/*
 * Runs the export on the process's arguments and standard streams, calling protectStandardStreams
 * before anything else.
 */
#include <iostream>
#include <string_view>
#include <vector>

#include "driver/export_run.h"
#include "driver/standard_streams.h"

int main(int argc, char** argv) {
  protectStandardStreams();
  const std::vector<std::string_view> arguments(argv, argv + argc);
  return runExport(arguments, std::cout, std::cerr);
}
