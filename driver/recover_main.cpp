/*
 * Runs the recovery on UTF-8 arguments and the standard streams.
 */
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "driver/program_arguments.h"
#include "driver/recover_run.h"
#include "driver/standard_streams.h"

int main(int argc, char** argv) {
  protectStandardStreams();
  const std::vector<std::string> utf8 = utf8Arguments(argc, argv);
  // These views point into `utf8`, which must outlive the run.
  const std::vector<std::string_view> arguments(utf8.begin(), utf8.end());
  return runRecover(arguments, std::cout, std::cerr);
}
