// The printout of the export table (Show, Exported File Systems).
#include "exports_fixture.hpp"

namespace {

// Checks the trace printout of the export table after reading three lines: a blank line, then the
// records from the last line to the first, each followed by its clients with address and access.
TEST_F(ExportsTest, PrintoutShowsEveryRecordAndClient) {
  ASSERT_EQ(read("C:\\\nd:/users/public 192.168.1.20 (RO) 192.168.1.21\nE:\\TMP hosta ( rw ) hostb (ro) nosuchhost\n"),
            0);
  TraceCapture trace;
  print_exports();
  EXPECT_EQ(trace.lines(), (Lines{
                               " ",
                               "Disk: e,  Path: \\TMP",
                               "    127.0.1.1, RW ",
                               "    127.0.1.2, RO ",
                               "    0.0.0.0, RW ",
                               "Disk: d,  Path: \\users\\public",
                               "    192.168.1.20, RO ",
                               "    192.168.1.21, RW ",
                               "Disk: c,  Path: \\",
                           }));
}

}  // namespace
