// Start-up of the main window: the transfer limits, the socket library's
// report, the stops with their messages and the scroll back to the top, and
// the posted start of the services.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dosfs/dosfs.hpp"
#include "exports/export_table.hpp"
#include "inode/inode_tree.hpp"
#include "platform/dos/aliases.hpp"
#include "platform/dos/names.hpp"
#include "platform/windows/event_loop.hpp"
#include "pmap/pmap_service.hpp"
#include "shell/services.hpp"
#include "shell/startup.hpp"
#include "shell/switches.hpp"
#include "shell/tty_win.hpp"
#include "support/temp_drive.hpp"
#include "support/trace_capture.hpp"

namespace {

// The candidate limit is the reported datagram size minus 308, in 16 bits: 8192 gives 7884, and
// 307 wraps to 65535. It is compared with the transfer size of 8192, not with the 8500 of the read
// and write limits, so 8500 (candidate 8192) changes nothing while 8499 (candidate 8191) pulls all
// three down to 8191.
TEST(LimitTransferSizes, LowersTheLimitsOnlyBelowTheTransferSize) {
  struct Case {
    uint16_t max_udp;
    uint16_t result;
    uint16_t transfer, write, read;
  } cases[] = {
      {65467, 8192, 8192, 8500, 8500},
      {8500, 8192, 8192, 8500, 8500},
      {8192, 7884, 7884, 7884, 7884},
      {8501, 8192, 8192, 8500, 8500},  // candidate 8193: not below
      {8499, 8191, 8191, 8191, 8191},
      {308, 0, 0, 0, 0},
      {307, 8192, 8192, 8500, 8500},  // wraps to 65535: nothing changes
      {0, 8192, 8192, 8500, 8500},
  };
  for (const auto& c : cases) {
    // The limits are globals that a call can only lower. Without a reset here the 7884 left by the
    // 8192 row would still stand when the 8501 row expects 8192.
    reset_switches();
    EXPECT_EQ(limit_transfer_sizes(c.max_udp), c.result) << c.max_udp;
    EXPECT_EQ(max_transfer_size, c.transfer) << c.max_udp;
    EXPECT_EQ(max_write_size, c.write) << c.max_udp;
    EXPECT_EQ(max_read_size, c.read) << c.max_udp;
  }
  reset_switches();
}

// A socket library that reports what a case wants.
int16_t attach_error = 0;
uint16_t attach_max_udp = 0;
const char* attach_description = "";
// Stands in for the library's attach call. A set error returns before data is touched, so a caller
// has nothing to read from it then. The texts go through "%s", so a description with percent signs
// arrives in the record unchanged, cut to the field's size if too long.
int16_t fake_attach(uint16_t version, winsock::WSADATA* data) {
  EXPECT_EQ(version, 0x0101);
  if (attach_error != 0) return attach_error;
  std::memset(data, 0, sizeof *data);
  std::snprintf(data->szDescription, sizeof data->szDescription, "%s", attach_description);
  std::snprintf(data->szSystemStatus, sizeof data->szSystemStatus, "Status ok");
  data->iMaxUdpDg = attach_max_udp;
  return 0;
}

// A recognisable handle value with no window behind it; posted() checks that each message was
// addressed to it.
HWND fake_window() { return reinterpret_cast<HWND>(static_cast<uintptr_t>(0x4000)); }

// Runs start_up in a temporary drive's directory, because the exports file is opened by its bare
// name. The switches, the message queue, the inode tree and the working directory are
// process-wide, so they are set up or put back around each test; a loop that calls start_up
// several times has to clear the tree between rows itself.
class StartUp : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_switches();
    ResetEventLoop();
    SetMessageQueue(50);
    attach_error = 0;
    // Large enough to leave the limits alone: 65467 - 308 = 65159, which is not below 8192.
    attach_max_udp = 65467;
    attach_description = "Test sockets 1.1";
    dir_ = drive_.base();
    old_cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    // The fixture's members are destroyed after TearDown, so the process has left the temporary
    // directory before drive_ goes away.
    std::filesystem::current_path(old_cwd_);
    tree_free();
    reset_switches();
    ResetEventLoop();
  }
  // The stream is a temporary that closes at the end of the statement, so the text is in the file
  // before start_up reads it.
  void write_exports(const std::string& text) { std::ofstream(dir_ + "/exports") << text; }
  // The messages start-up posted.
  std::vector<uint16_t> posted() {
    std::vector<uint16_t> out;
    MSG m;
    // Pumping until nothing is left also empties the queue: a second call returns only what was
    // posted in between.
    while (PumpMessage(&m, 0)) {
      EXPECT_EQ(m.hwnd, fake_window());
      out.push_back(m.message);
    }
    return out;
  }
  temp_drive drive_;
  std::string dir_;
  std::filesystem::path old_cwd_;
};

TEST_F(StartUp, SuccessReportsTheLibraryAndPostsTheServicesStart) {
  write_exports("C:\\USERS\\JOE\nD:\\\n");
  TraceCapture trace;
  EXPECT_EQ(start_up(trace.window(), fake_window(), fake_attach), 0);
  EXPECT_EQ(trace.lines(), (std::vector<std::string>{
                               "Test sockets 1.1",
                               "Status ok",
                               "Max Read/Write buffer: 65467",
                               "Max recommended read/write buffer size: 8192",
                               "state: halvex.state is new: numbers start afresh",
                           }));
  EXPECT_EQ(posted(), (std::vector<uint16_t>{MSG_START_SERVICES}));
  // This path does not scroll back: before the first paint the top follows
  // the newest line.
  EXPECT_EQ(trace.window().Scroller->YPos, 5);
  EXPECT_EQ(max_read_size, 8500);
}

// The same arithmetic seen through start_up: the trace shows the library's raw figure first, then
// the reduced one, 8192 - 308 = 7884, and all three limits follow the reduced one.
TEST_F(StartUp, SmallDatagramsLowerTheLimits) {
  write_exports("C:\\\n");
  attach_max_udp = 8192;
  TraceCapture trace;
  EXPECT_EQ(start_up(trace.window(), fake_window(), fake_attach), 0);
  auto lines = trace.lines();
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[2], "Max Read/Write buffer: 8192");
  EXPECT_EQ(lines[3], "Max recommended read/write buffer size: 7884");
  EXPECT_EQ(max_transfer_size, 7884);
  EXPECT_EQ(max_write_size, 7884);
  EXPECT_EQ(max_read_size, 7884);
}

// Used as a format, this description would make the printing code fetch arguments that were not
// passed, and %n would write through one of them.
TEST_F(StartUp, LibraryTextsAreNeverUsedAsFormats) {
  write_exports("C:\\\n");
  attach_description = "100% %s %d %n";
  TraceCapture trace;
  EXPECT_EQ(start_up(trace.window(), fake_window(), fake_attach), 0);
  EXPECT_EQ(trace.lines()[0], "100% %s %d %n");
}

TEST_F(StartUp, StopsPrintTheirReasonScrollToTopAndPostNothing) {
  struct Case {
    const char* name;
    int16_t attach_error;
    const char* exports;  // null: no file
    // Just the last lines are compared, since a stop at the exports file comes after the library's
    // own report.
    std::vector<std::string> tail;
  } cases[] = {
      {"attach fails", 10091, "C:\\\n", {"MAIN : could not attach to winsock, error 10091"}},
      {"no exports", 0, nullptr, {"unable to open file: exports", "MAIN : failed to init export info"}},
      {"bad line 3",
       0,
       "C:\\\nD:\\\nC: \\x\n",
       {"error parsing exports file, line 3", "MAIN : failed to init export info"}},
  };
  for (const auto& c : cases) {
    // The file of the previous row must go, or the row with a null text would find one and start.
    std::filesystem::remove(dir_ + "/exports");
    if (c.exports != nullptr) write_exports(c.exports);
    attach_error = c.attach_error;
    tree_free();
    TraceCapture trace;
    EXPECT_NE(start_up(trace.window(), fake_window(), fake_attach), 0) << c.name;
    auto lines = trace.lines();
    // Guards the iterator arithmetic below: with fewer lines than the tail, end() minus its size
    // would point before the beginning.
    ASSERT_GE(lines.size(), c.tail.size()) << c.name;
    EXPECT_EQ(std::vector<std::string>(lines.end() - static_cast<long>(c.tail.size()), lines.end()), c.tail)
        << c.name;
    // A failed attach ends the start before the library's texts or the exports file are reported,
    // so its message stands alone.
    if (c.attach_error != 0) {
      EXPECT_EQ(lines.size(), 1u);
    }
    EXPECT_EQ(trace.window().Scroller->YPos, 0) << c.name;
    EXPECT_TRUE(posted().empty()) << c.name;
  }
}

// The words are matched exactly: "SYNC" and "sync " with its trailing space stop the start, while
// an empty value counts as unset. An explicit "no" for the read-only switch is accepted without a
// line, unlike "sync", which is reported although it selects the same behaviour as unset.
TEST_F(StartUp, EnvironmentSwitchesAreOnOnlyForTheirWord) {
  struct Case {
    const char* writes;      // null: unset
    const char* portmapper;  // null: unset
    int16_t result;
    // Checked only in rows with result 0; in the rows that stop, the false values here carry no
    // meaning.
    bool commit, beside_system;
    std::vector<std::string> lines;  // after the library's four
    // The default initialisers let rows that do not concern this switch leave out the last two
    // fields.
    const char* delete_read_only_value = nullptr;  // HALVEX_DELETE_READONLY; null: unset
    bool deletes = false;
  } const cases[] = {
      {nullptr, nullptr, 0, true, false, {}},
      {"", "", 0, true, false, {}},
      {"async", nullptr, 0, false, false,
       {"MAIN : WRITE replies leave before their data is on the disk: a host crash can lose what clients "
        "were told is written (HALVEX_WRITES=async)"}},
      {"sync", nullptr, 0, true, false,
       {"MAIN : every WRITE reaches the disk before its reply (HALVEX_WRITES=sync)"}},
      {nullptr, "system", 0, true, true,
       {"MAIN : the mappings go to the system port mapper (HALVEX_PORTMAPPER=system)"}},
      {"SYNC", nullptr, 1, false, false, {"MAIN : HALVEX_WRITES=SYNC is not understood: sync, async or unset"}},
      {"sync ", nullptr, 1, false, false,
       {"MAIN : HALVEX_WRITES=sync  is not understood: sync, async or unset"}},
      {nullptr, "rpcbind", 1, false, false,
       {"MAIN : HALVEX_PORTMAPPER=rpcbind is not understood: system or unset"}},
      {nullptr, nullptr, 0, true, false, {}, "no"},
      {nullptr, nullptr, 0, true, false,
       {"MAIN : REMOVE deletes read-only files too (HALVEX_DELETE_READONLY=yes)"}, "yes", true},
      {nullptr, nullptr, 1, false, false,
       {"MAIN : HALVEX_DELETE_READONLY=YES is not understood: yes, no or unset"}, "YES"},
  };
  write_exports("C:\\\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.writes ? c.writes : "(unset)") + " / " + (c.portmapper ? c.portmapper : "(unset)"));
    // Null removes the variable instead of skipping it, so a value from the surrounding
    // environment cannot reach a row meant to be unset.
    auto set = [](const char* name, const char* value) {
      if (value == nullptr) {
        unsetenv(name);
      } else {
        setenv(name, value, 1);
      }
    };
    set("HALVEX_WRITES", c.writes);
    set("HALVEX_PORTMAPPER", c.portmapper);
    set("HALVEX_DELETE_READONLY", c.delete_read_only_value);
    // Each switch starts at the opposite of what the row expects, so a start_up that left one
    // untouched would fail the checks below.
    delete_read_only = !c.deletes;
    commit_writes = !c.commit;  // start-up sets both, whatever they were
    pmap_beside_system = !c.beside_system;
    tree_free();
    TraceCapture trace;
    EXPECT_EQ(start_up(trace.window(), fake_window(), fake_attach), c.result);
    // Cleared before the ASSERT checks, which leave the function on failure and would otherwise
    // leak the variables into later tests.
    unsetenv("HALVEX_WRITES");
    unsetenv("HALVEX_PORTMAPPER");
    unsetenv("HALVEX_DELETE_READONLY");
    auto lines = trace.lines();
    ASSERT_GE(lines.size(), 4u);
    // A start that goes on says what it kept of the state file, last.
    if (c.result == 0) {
      // rfind with position 0 matches only at the start of the line, so this is a prefix test. The
      // line is then removed, leaving the rest to be compared with the row's own lines.
      ASSERT_EQ(lines.back().rfind("state: ", 0), 0u) << lines.back();
      lines.pop_back();
    }
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 4, lines.end()), c.lines);
    EXPECT_EQ(posted(), c.result == 0 ? std::vector<uint16_t>{MSG_START_SERVICES} : std::vector<uint16_t>{});
    if (c.result == 0) {
      EXPECT_EQ(commit_writes, c.commit);
      EXPECT_EQ(pmap_beside_system, c.beside_system);
      EXPECT_EQ(delete_read_only, c.deletes);
    } else {
      EXPECT_EQ(trace.window().Scroller->YPos, 0);
    }
  }
  // The last row stops the start, so the switches may still hold the opposite values set in the
  // loop.
  commit_writes = true;
  pmap_beside_system = false;
  delete_read_only = false;
}

// HALVEX_CHARSET names the clients' set, or stops the start; the exports
// file's paths, which the host spells in UTF-8, are kept as clients of that
// set name them.
TEST_F(StartUp, TheCharsetSwitchNamesTheClientsSetAndTheExportsFollowIt) {
  std::filesystem::create_directories(drive_.c() + "/Müller");
  write_exports("C:\\Müller\n");
  // An ASCII client cannot be given the ü, so it sees a substitute name. That name is asked of the
  // naming code instead of being spelled out here, and like the other expected paths it has no
  // drive letter.
  std::string alias = "\\" + dos::shown_names({"Müller"})[0];
  struct Case {
    const char* value;  // null: unset
    int16_t result;
    std::vector<std::string> lines;  // after the library's four
    // One byte per letter in the client's set: ü is FC in latin1 and 81 in both cp437 and cp850,
    // though the file itself holds it as two UTF-8 bytes.
    std::string path;                // the export's path as clients name it
  } const cases[] = {
      {nullptr, 0, {}, alias},
      {"", 0, {}, alias},
      {"ascii", 0, {}, alias},
      {"latin1", 0, {"MAIN : client names are in latin1 (HALVEX_CHARSET=latin1)"}, "\\M\xfcller"},
      {"cp437", 0, {"MAIN : client names are in cp437 (HALVEX_CHARSET=cp437)"}, "\\M\x81ller"},
      {"cp850", 0, {"MAIN : client names are in cp850 (HALVEX_CHARSET=cp850)"}, "\\M\x81ller"},
      {"utf8", 1, {"MAIN : HALVEX_CHARSET=utf8 is not understood: ascii, latin1, cp437, cp850 or unset"}, ""},
      {"Latin1", 1, {"MAIN : HALVEX_CHARSET=Latin1 is not understood: ascii, latin1, cp437, cp850 or unset"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value == nullptr ? "(unset)" : c.value);
    if (c.value == nullptr) {
      unsetenv("HALVEX_CHARSET");
    } else {
      setenv("HALVEX_CHARSET", c.value, 1);
    }
    tree_free();
    TraceCapture trace;
    EXPECT_EQ(start_up(trace.window(), fake_window(), fake_attach), c.result);
    unsetenv("HALVEX_CHARSET");
    auto lines = trace.lines();
    ASSERT_GE(lines.size(), 4u);
    if (c.result == 0) lines.pop_back();  // what it kept of the state file
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 4, lines.end()), c.lines);
    if (c.result == 0) {
      ASSERT_NE(export_list, nullptr);
      EXPECT_EQ(std::string(export_list->path), c.path);
    }
    // Called for its side effect: it empties the queue, so the start message of this row does not
    // pile up with the next.
    posted();
    // The set is process-wide and outlives the row, so it goes back to ASCII for the next row and
    // for later tests.
    dos::set_charset(dos::charset::ascii);
  }
}

}  // namespace
