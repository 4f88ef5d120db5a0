/*
 * Checks parseRecoverOptions with two tables: command lines that must lead to a recovery, with the
 * layout and folders they set, and command lines that must end in help, version or a misuse, with
 * its exact message. Both put the program's name in front of each row's arguments before parsing.
 */
#include "driver/recover_options.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

using Action = RecoverOptions::Action;

// Besides order, the rows fix how arguments are told apart: a lone "-" is a folder, "--" turns
// "--help" and "/old" into folder names, "/OLD" is no switch, and the last of two -o options wins.
TEST(RecoverOptions, ReadsTheCommandLineInAnyOrder) {
  const struct {
    std::vector<std::string_view> arguments;  // after the program's name
    bool legacy;
    std::string store;
    std::string output;
  } cases[] = {
      {{}, false, "", ""},
      {{"--old"}, true, "", ""},
      {{"/old"}, true, "", ""},
      {{"-o", "out", "store"}, false, "store", "out"},
      {{"store", "--output", "out", "--old"}, true, "store", "out"},
      {{"--output=out", "/old", "store"}, true, "store", "out"},
      {{"-o", "first", "-o", "last"}, false, "", "last"},
      {{"-o", "--old"}, false, "", "--old"},  // DIR is the next argument, whatever it is
      {{"-"}, false, "-", ""},
      {{"--", "-store"}, false, "-store", ""},
      {{"--old", "--", "--help"}, true, "--help", ""},
      {{"--", "/old"}, false, "/old", ""},
      {{"/OLD", "-o", "/old"}, false, "/OLD", "/old"},
      {{"C:\\My store \xC3\xA9"}, false, "C:\\My store \xC3\xA9", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    // The parser skips the first element, so without this name a row's first argument would go
    // unread.
    std::vector<std::string_view> arguments{"zandrel-recover"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const RecoverOptions options = parseRecoverOptions(arguments);
    // On failure this also prints the parser's own reason for refusing the line.
    EXPECT_EQ(Action::Recover, options.action) << options.problem;
    EXPECT_EQ(c.legacy ? StoreLayout::Legacy : StoreLayout::Current, options.layout);
    EXPECT_EQ(c.store, options.storeFolder);
    EXPECT_EQ(c.output, options.outputFolder);
  }
}

// The first of --help, --version and a misuse decides.
TEST(RecoverOptions, HelpVersionAndMisuse) {
  // Rows with two deciding arguments pin the order: "--bogus --help" is a misuse, while "--help
  // --bogus" shows the help. The rows for a missing folder cover no next argument, an empty one,
  // and nothing after "--output=".
  const struct {
    std::vector<std::string_view> arguments;
    Action action;
    std::string problem;
  } cases[] = {
      {{"--help"}, Action::Help, ""},
      {{"store", "--version", "--help"}, Action::Version, ""},
      {{"--help", "--bogus"}, Action::Help, ""},
      {{"--bogus", "--help"}, Action::Misuse, "unknown option '--bogus'"},
      {{"-x"}, Action::Misuse, "unknown option '-x'"},
      {{"-old"}, Action::Misuse, "unknown option '-old'"},
      {{"--old=1"}, Action::Misuse, "unknown option '--old=1'"},
      {{"-h"}, Action::Misuse, "unknown option '-h'"},
      {{"store", "-o"}, Action::Misuse, "option '-o' needs a folder"},
      {{"--output"}, Action::Misuse, "option '--output' needs a folder"},
      {{"--output="}, Action::Misuse, "option '--output' needs a folder"},
      {{"-o", "", "store"}, Action::Misuse, "option '-o' needs a folder"},
      {{"a", "b"}, Action::Misuse, "more than one store folder: 'a' and 'b'"},
      {{"a", "--", "-b"}, Action::Misuse, "more than one store folder: 'a' and '-b'"},
      {{""}, Action::Misuse, "the store folder's name is empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    std::vector<std::string_view> arguments{"zandrel-recover"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const RecoverOptions options = parseRecoverOptions(arguments);
    EXPECT_EQ(c.action, options.action);
    // Compared for help and version too, where the problem must stay empty.
    EXPECT_EQ(c.problem, options.problem);
  }
}

}  // namespace
