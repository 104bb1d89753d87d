// The trace log below the shell: what a sink receives of trace_printf and
// trace_string, and that nothing is printed while no sink is installed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/trace.hpp"
#include "platform/windows/string_resource.hpp"

namespace {

// Records each call it receives, in order.
class RecordingSink : public TraceSink {
 public:
  void AddLine(const char* text) override { calls.push_back(std::string("line ") + text); }
  void Printed() override { calls.push_back("printed"); }
  std::vector<std::string> calls;
};

const TStringResource kTexts[] = {{7, "seven %u"}, {8, "two\nlines %s"}};
const TStringTable kTable{kTexts, 2};

class Trace : public ::testing::Test {
 protected:
  void SetUp() override {
    before_ = trace_installed_sink();
    trace_install(&sink, &kTable);
  }
  void TearDown() override { trace_install(before_, nullptr); }
  RecordingSink sink;

 private:
  TraceSink* before_ = nullptr;
};

TEST_F(Trace, EachTextReachesTheSinkAsItsLinesThenOnePrinted) {
  trace_printf("a\nb %d", 3);
  trace_printf("");
  trace_printf("bad %q\nformat");
  trace_string(8, "x");
  trace_string(7, 65536 + 9);  // cut to 16 bits
  trace_string(99);            // no such text: an empty line
  EXPECT_EQ(sink.calls, (std::vector<std::string>{
                            "line a", "line b 3", "printed",  //
                            "line ", "printed",               //
                            "printed",                        // malformed: no line
                            "line two", "line lines x", "printed",
                            "line seven 9", "printed",
                            "line ", "printed",
                        }));
}

TEST_F(Trace, NothingIsPrintedWithoutASink) {
  trace_install(nullptr, &kTable);
  trace_printf("lost");
  trace_string(7, 1);
  trace_install(&sink, nullptr);
  trace_string(7, 1);  // a sink but no string table: nothing either
  EXPECT_TRUE(sink.calls.empty());
}

}  // namespace
