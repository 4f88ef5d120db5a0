/*
 * Checks parseExportOptions against a table of command lines, each with the two option values it
 * must give. The rows cover order, repeats, a switch in first place, near misses in case, prefix
 * or spacing, and an empty list.
 */
#include "driver/export_options.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace {

TEST(ExportOptions, SwitchesMatchOnlyAsWholeExactArguments) {
  const struct {
    std::vector<std::string_view> arguments;
    bool dump;
    bool legacy;
  } cases[] = {
      {{"zandrel-export"}, false, false},
      {{"zandrel-export", "/dump"}, true, false},
      {{"zandrel-export", "/old"}, false, true},
      {{"zandrel-export", "/old", "/dump"}, true, true},
      {{"zandrel-export", "/dump", "/old", "/dump", "/old"}, true, true},
      {{"zandrel-export", "x", "/old", "--help"}, false, true},
      {{"/old"}, false, true},  // the program's own name counts too
      {{"/dump"}, true, false},
      {{"zandrel-export", "/DUMP", "/Old"}, false, false},
      {{"zandrel-export", "//dump", "-dump", "dump", "\\old"}, false, false},
      {{"zandrel-export", "/dump ", " /old", "/old/", "/dumpx"}, false, false},
      {{"zandrel-export", "/dump=1", ""}, false, false},
      {{}, false, false},
  };
  for (const auto& c : cases) {
    // All rows share the same two expectations, so the trace tells which command line failed.
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    const ExportOptions options = parseExportOptions(c.arguments);
    EXPECT_EQ(c.dump, options.dumpMode);
    // A row without "/old" must keep the default, the current layout.
    EXPECT_EQ(c.legacy ? StoreLayout::Legacy : StoreLayout::Current, options.layout);
  }
}

}  // namespace
