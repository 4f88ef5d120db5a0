#ifndef DRIVER_RECOVER_OPTIONS_H_
#define DRIVER_RECOVER_OPTIONS_H_

#include <span>
#include <string>
#include <string_view>

#include "store/store_format.h"

struct RecoverOptions {
  enum class Action { Recover, Help, Version, Misuse };
  Action action = Action::Recover;
  // Misuse: what is wrong with the command line, as one line.
  std::string problem;
  // "--old" or "/old": the legacy layout.
  StoreLayout layout = StoreLayout::Current;
  // STORE and -o DIR as given, in UTF-8; empty for the current folder.
  std::string storeFolder;
  std::string outputFolder;
};

// The usage shown by --help, and the line shown after a misuse.
extern const char* const kRecoverUsage;
inline constexpr const char* kRecoverHelpHint = "try 'zandrel-recover --help'";

// Reads `arguments` after the program's name (arguments[0]) as
// `zandrel-recover [--old] [-o DIR | --output DIR] [STORE]`, in any order.
// "--output=DIR" works too, and a repeated -o counts last; "--" ends the options, so an argument
// after it is STORE whatever it starts with. The first of --help, --version and a misuse (an
// unknown option, -o without a DIR, an empty name, a second STORE) decides the action.
RecoverOptions parseRecoverOptions(std::span<const std::string_view> arguments);

#endif  // DRIVER_RECOVER_OPTIONS_H_
