/*
 * Turns the command line of zandrel-recover into a RecoverOptions in one pass from left to right.
 * Settings gather in one object, while help, version and misuse return at once with a fresh one,
 * so whichever comes first decides and later arguments are not looked at.
 */
#include "driver/recover_options.h"

#include <utility>

const char* const kRecoverUsage =
    "usage: zandrel-recover [--old] [-o DIR | --output DIR] [STORE]\n"
    "Finds the entries of the store in folder STORE that its chain of blocks no\n"
    "longer reaches and writes them to zandrel-recovered.csv in folder DIR; both\n"
    "default to the current folder. The store is only read.\n"
    "  --old, /old        the legacy layout: zandrel.idx and zandrel.dat\n"
    "  -o, --output DIR   the folder, which must exist, for zandrel-recovered.csv\n"
    "  --output=DIR       the same\n"
    "  --help             this text\n"
    "  --version          the version\n"
    "  --                 ends the options: STORE may then start with -\n";

namespace {

std::string quoted(std::string_view text) {
  std::string out(1, '\'');
  out.append(text);
  out += '\'';
  return out;
}

// Starts from default options, so settings read before the deciding argument are dropped.
RecoverOptions answer(RecoverOptions::Action action, std::string problem = {}) {
  RecoverOptions options;
  options.action = action;
  options.problem = std::move(problem);
  return options;
}

RecoverOptions misuse(std::string problem) {
  return answer(RecoverOptions::Action::Misuse, std::move(problem));
}

}  // namespace

RecoverOptions parseRecoverOptions(std::span<const std::string_view> arguments) {
  RecoverOptions options;
  bool optionsEnded = false;
  // Starts at 1 to skip the program's name; an empty list gives the defaults.
  for (size_t i = 1; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i];
    // A lone "-" is a name, as it is to most tools that read folders.
    const bool isOption = !optionsEnded && argument.size() > 1 && argument[0] == '-';
    if (!isOption) {
      // "/old" as the export spells it; "-- /old" names a folder /old.
      if (!optionsEnded && argument == "/old") {
        options.layout = StoreLayout::Legacy;
        continue;
      }
      // Refused because an empty storeFolder means that none was given: it would pass for the
      // current folder and slip by the check for a second one.
      if (argument.empty()) return misuse("the store folder's name is empty");
      if (!options.storeFolder.empty()) {
        return misuse("more than one store folder: " + quoted(options.storeFolder) + " and " +
                      quoted(argument));
      }
      options.storeFolder = argument;
      continue;
    }
    if (argument == "--") {
      optionsEnded = true;
    } else if (argument == "--old") {
      options.layout = StoreLayout::Legacy;
    } else if (argument == "--help") {
      return answer(RecoverOptions::Action::Help);
    } else if (argument == "--version") {
      return answer(RecoverOptions::Action::Version);
    } else if (argument == "-o" || argument == "--output") {
      // Checked before the next argument is read, since "-o" may be the last one.
      if (i + 1 == arguments.size() || arguments[i + 1].empty()) {
        return misuse("option " + quoted(argument) + " needs a folder");
      }
      // Takes the next argument whatever it looks like and steps past it, so "-o --old" names a
      // folder "--old" and leaves the layout alone.
      options.outputFolder = arguments[++i];
    } else if (argument.starts_with("--output=")) {
      // Cuts at the first '=', so "--output=a=b" gives the folder "a=b".
      options.outputFolder = argument.substr(argument.find('=') + 1);
      if (options.outputFolder.empty()) return misuse("option '--output' needs a folder");
    } else {
      return misuse("unknown option " + quoted(argument));
    }
  }
  return options;
}
