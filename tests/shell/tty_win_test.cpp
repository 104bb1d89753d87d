// The trace log window: line cutting, follow-scrolling, ScrollToTop, the
// string-resource prints and line copies that fail (the line store itself:
// tests/common/trace_lines_test.cpp).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/trace.hpp"
#include "platform/windows/dc.hpp"
#include "shell/string_table.hpp"
#include "shell/tty_win.hpp"
#include "support/trace_capture.hpp"

namespace {

// Exercises the log window with no real device context: text is printed into a window, then the
// stored lines or the scroller's position are compared with what is expected. Painting goes to a
// RecordingDC, and a paint is what gives a window its line height and visible line count, so tests
// that need a view height call paint_rows before they print. Windows are local to a test, but the
// trace sink belongs to the process, so the test that removes it puts it back.
std::vector<std::string> stored(const TTTyWin& w) {
  std::vector<std::string> out;
  for (uint16_t i = 0; i < w.LineCount(); ++i) out.emplace_back(w.Line(i));
  return out;
}

// A context of 16-pixel rows that records what was drawn.
class RecordingDC : public TDC {
 public:
  int16_t SetBkMode(int16_t mode) override {
    int16_t old = mode_;
    mode_ = mode;
    return old;
  }
  // Height 14 plus leading 2 makes the 16-pixel row that paint_rows and the paint test count on;
  // change them together.
  void GetTextMetrics(TEXTMETRIC& tm) override { tm = TEXTMETRIC{14, 2, 8}; }
  void TextOut(int16_t x, int16_t y, const char* text) override {
    drawn.push_back({x, y, text});
  }
  struct Text {
    int16_t x, y;
    std::string text;
  };
  std::vector<Text> drawn;
  // Starts OPAQUE so that finding TRANSPARENT after a paint proves that Paint set it.
  int16_t mode_ = OPAQUE;
};

// Paints w as if its client area showed `rows` lines of 16 pixels.
void paint_rows(TTTyWin& w, int16_t rows) {
  // The product is an int, so braces need the cast; rows above 2047 would not fit in 16 bits.
  w.SetClientRect(TRect{0, 0, 400, static_cast<int16_t>(rows * 16)});
  RecordingDC dc;
  w.Paint(dc, true, w.GetClientRect());
}

TEST(TTyWinPrint, TextIsCutAtLineFeeds) {
  struct Case {
    const char* text;
    std::vector<std::string> lines;
  } cases[] = {
      {"a\nb", {"a", "b"}},
      {"svcudp_create: out of memory\n", {"svcudp_create: out of memory", ""}},
      {" ", {" "}},
      {"", {""}},
      {"\n", {"", ""}},
      {"\nfree: null pointer", {"", "free: null pointer"}},
      {"x\n\ny", {"x", "", "y"}},
  };
  for (const auto& c : cases) {
    TTTyWin w(nullptr, "t");
    // The text goes in as an argument, so a percent sign in a case would not be read as a format.
    w.Print("%s", c.text);
    EXPECT_EQ(stored(w), c.lines) << c.text;
  }
}

TEST(TTyWinPrint, FormatsWithTheDialect) {
  TTTyWin w(nullptr, "t");
  w.Print("Max Read/Write buffer: %u", 65467);
  w.Print("Error in select %d", 10050);
  EXPECT_EQ(stored(w), (std::vector<std::string>{"Max Read/Write buffer: 65467", "Error in select 10050"}));
}

// The part after the line feed is well formed, yet it is not stored either: a bad format drops the
// whole call.
TEST(TTyWinPrint, MalformedFormatStoresNothing) {
  TTTyWin w(nullptr, "t");
  w.Print("bad %q format\nsecond");
  EXPECT_EQ(w.LineCount(), 0);
}

TEST(TTyWinPrint, StringResources) {
  TTTyWin w(nullptr, "t");
  // One resource can hold several lines: this call accounts for the first two expected entries.
  w.PrintString(1);
  w.PrintString(18, int32_t{100003}, int32_t{2}, int32_t{17});
  w.PrintString(65, "/c", "127.0.0.2");
  w.PrintString(5);
  EXPECT_EQ(stored(w), (std::vector<std::string>{
                           "Velmor NFS-Server ",
                           "Version 2.0b",
                           "pmap>>>  get port: prog=100003, version=2, proto=17",
                           "mount >>>  mounted:   /c               client: 127.0.0.2",
                           "No clients!",
                       }));
}

TEST(TTyWinPrint, TraceFunctionsWriteToTheMainTraceWindow) {
  {
    TraceCapture trace;
    trace_printf("%s=%d", "x", 3);
    trace_string(45, "FILE.TXT", 12);
    EXPECT_EQ(trace.lines(),
              (std::vector<std::string>{"x=3", "nfs   >>>  look up file: FILE.TXT in directory inode: 12"}));
  }
  // With no sink at all nothing happens (and nothing crashes).
  TraceSink* saved = trace_installed_sink();
  // Both the sink and the string table go, so trace_string has nothing to look its number up in.
  trace_install(nullptr, nullptr);
  trace_printf("lost");
  trace_string(1);
  // Later tests in this process need the sink again; the table was not saved, so it is named here.
  trace_install(saved, &halvex_strings);
}

TEST(TTyWinStore, LineThatCannotBeCopiedIsSkipped) {
  TTTyWin w(nullptr, "t");
  // Only the next copy fails: "lost" is dropped, while "kept" from the same Print is still stored.
  trace_fail_line_copies(1);
  w.Print("lost\nkept");
  w.Print("next");
  EXPECT_EQ(stored(w), (std::vector<std::string>{"kept", "next"}));
}

// With no visible lines known, the top is the line count less zero, so three lines give 3.
TEST(TTyWinScroll, BeforeTheFirstPaintTheTopFollowsTheNewestLine) {
  TTTyWin w(nullptr, "t");
  EXPECT_EQ(w.VisibleLines(), 0);
  w.Print("a\nb\nc");
  EXPECT_EQ(w.Scroller->YPos, 3);
  w.ScrollToTop();
  EXPECT_EQ(w.Scroller->YPos, 0);
  EXPECT_EQ(w.Scroller->XPos, 0);
}

TEST(TTyWinScroll, FollowsTheNewestLineInAPaintedWindow) {
  TTTyWin w(nullptr, "t");
  paint_rows(w, 20);
  ASSERT_EQ(w.VisibleLines(), 20);
  for (int i = 0; i < 30; ++i) w.Print("l%d", i);
  EXPECT_EQ(w.Scroller->YPos, 10);  // the newest line at the bottom
  w.ScrollToTop();
  EXPECT_EQ(w.Scroller->YPos, 0);
  w.Print("next");
  // ScrollToTop does not stop the following: 31 lines less 20 visible puts the top at 11.
  EXPECT_EQ(w.Scroller->YPos, 11);
}

TEST(TTyWinScroll, PullsBackWhenTheViewStandsBelowTheLastLine) {
  TTTyWin w(nullptr, "t");
  paint_rows(w, 20);
  for (int i = 0; i < 10; ++i) w.Print("l%d", i);
  // Row 50 is far past the ten stored lines but within the scroller's range, so the position is
  // really taken before the next Print.
  w.Scroller->ScrollTo(0, 50);
  w.Print("eleventh");
  EXPECT_EQ(w.Scroller->YPos, 9);  // the last two lines at the top
}

TEST(TTyWinScroll, ShortLogAtTheTopDoesNotScroll) {
  TTTyWin w(nullptr, "t");
  paint_rows(w, 20);
  // The twentieth line exactly fills the 20 rows, so even the last pass must leave the top at 0.
  for (int i = 0; i < 20; ++i) {
    w.Print("l%d", i);
    EXPECT_EQ(w.Scroller->YPos, 0);
  }
}

TEST(TTyWinScroll, ScrollerClampsToItsRange) {
  TTTyWin w(nullptr, "t");
  struct Case {
    // Ranges end at 80 across and 100 down, both inclusive: 100 stays and 101 becomes 100.
    int32_t x, y, want_x, want_y;
  } cases[] = {{-5, -5, 0, 0}, {10, 60, 10, 60}, {500, 500, 80, 100}, {0, 100, 0, 100}, {0, 101, 0, 100}};
  for (const auto& c : cases) {
    w.Scroller->ScrollTo(c.x, c.y);
    EXPECT_EQ(w.Scroller->XPos, c.want_x);
    EXPECT_EQ(w.Scroller->YPos, c.want_y);
  }
}

TEST(TTyWinPaint, DrawsEveryLineAtItsRowAndTakesTheFontsHeight) {
  TTTyWin w(nullptr, "t");
  w.Print("first\nsecond\nthird");
  w.SetClientRect(TRect{0, 0, 300, 35});
  RecordingDC dc;
  w.Paint(dc, true, w.GetClientRect());
  EXPECT_EQ(dc.mode_, TRANSPARENT);
  EXPECT_EQ(w.LineHeight(), 16);  // 14 + 2 leading
  EXPECT_EQ(w.VisibleLines(), 2);  // 35 / 16
  // The third line is drawn although only two whole rows fit, since its top half-row begins at 32,
  // inside the 35 pixels.
  ASSERT_EQ(dc.drawn.size(), 3u);
  EXPECT_EQ(dc.drawn[0].x, 10);
  EXPECT_EQ(dc.drawn[0].y, 0);
  EXPECT_EQ(dc.drawn[2].y, 32);
  EXPECT_EQ(dc.drawn[2].text, "third");
  EXPECT_EQ(w.Scroller->YUnit, 16);
  EXPECT_EQ(w.Scroller->XUnit, 8);
}

}  // namespace
