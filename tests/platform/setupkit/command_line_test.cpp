// The command line as one text: quoting keeps every argument whole.
#include <gtest/gtest.h>

#include "platform/setupkit/command_line.hpp"
#include "platform/setupkit/setupkit.hpp"

// Checks JoinCommandLine and SplitCommandLine against each other and against typed text. A joined
// argv must split back into the same arguments, empty ones included, and typed lines must keep
// their backslashes.
TEST(CommandLine, JoinedArgumentsSplitBackUnchanged) {
  std::vector<std::string> args = {"pelsin", "--answers", "/tmp/my answers", "--script=A:\\X.INF",
                                   "say \"hi\"", "", "plain"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  std::string line = setupkit::JoinCommandLine(int(argv.size()), argv.data());
  std::vector<std::string> back = setupkit::SplitCommandLine(line);
  // The joined line leaves out the program name, so the comparison starts at the second argument.
  EXPECT_EQ(back, std::vector<std::string>(args.begin() + 1, args.end())) << line;
}

TEST(CommandLine, TypedLinesSplitOnBlanksOutsideQuotes) {
  using V = std::vector<std::string>;
  EXPECT_EQ(setupkit::SplitCommandLine("  --trace  t.txt "), (V{"--trace", "t.txt"}));
  EXPECT_EQ(setupkit::SplitCommandLine("--script A:\\SUB\\X.INF"), (V{"--script", "A:\\SUB\\X.INF"}));
  EXPECT_EQ(setupkit::SplitCommandLine("\"a b\"c d"), (V{"a bc", "d"}));
  EXPECT_EQ(setupkit::SplitCommandLine(""), V{});
}
