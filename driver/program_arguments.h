#ifndef DRIVER_PROGRAM_ARGUMENTS_H_
#define DRIVER_PROGRAM_ARGUMENTS_H_

#include <string>
#include <vector>

// The program's arguments, its name first, in UTF-8: main's own on POSIX
// systems; on Windows those of the wide command line, since main's are in
// the ANSI code page and lose every character outside it.
std::vector<std::string> utf8Arguments(int argc, char** argv);

#endif  // DRIVER_PROGRAM_ARGUMENTS_H_
