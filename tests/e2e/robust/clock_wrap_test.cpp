// The services' millisecond clock wraps at 32 bits after 49.7 days of
// running. The READ and READDIR repeat windows measure across the wrap: a
// call repeated within its window is answered from the kept result, one
// repeated after it goes to the disk again, whichever side of the wrap each
// falls on.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "inproc/client_calls.hpp"
#include "inproc/inproc_server.hpp"
#include "support/temp_drive.hpp"

namespace {

using calls::handle;
using namespace inproc;

class ClockWrap : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    ASSERT_TRUE(start(&why)) << why;
    ASSERT_TRUE(reset(&why)) << why;
  }
  void TearDown() override {
    std::string why;
    EXPECT_TRUE(reset(&why)) << why;
  }
  calls::reply call(service to, const calls::bytes& d) {
    std::vector<uint8_t> out;
    EXPECT_TRUE(exchange(to, 0, d.data(), d.size(), &out, 1000));
    return calls::parse_reply(out);
  }
  handle handle_of(const calls::reply& r) {
    handle h;
    r.handle_at(1, &h);
    return h;
  }
  std::string read_text(const handle& h) {
    calls::reply r = call(kNfs, calls::read(h, 0, 100));
    if (r.unit(0) != 0) return "status " + std::to_string(r.unit(0));
    return std::string(r.result.begin() + 76, r.result.begin() + 76 + r.unit(18));
  }
};

TEST_F(ClockWrap, RepeatWindowsMeasureAcrossTheWrap) {
  handle root = handle_of(call(kMount, calls::mount_call(1, "/c")));
  handle readme = handle_of(call(kNfs, calls::lookup(root, "README.TXT")));
  struct row {
    uint32_t first_at;  // clock of the first READ
    uint32_t later;     // milliseconds until the second
    bool repeated;      // answered from the kept result
  };
  const row rows[] = {
      {0xFFFFFF00u, 500, true},    // both before and after the wrap, within the window
      {0xFFFFFF00u, 2000, false},  // after the wrap, past the window
      {0xFFFFFFFFu, 1, true},
      {0x7FFFFFFFu, 0x80000001u, false},  // half the clock's range later
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::to_string(r.first_at) + " + " + std::to_string(r.later));
    drive().write_file("c/README.TXT", "before");
    set_clock(r.first_at);
    EXPECT_EQ(read_text(readme), "before");
    drive().write_file("c/README.TXT", "after!");  // behind the server's back
    advance_clock(r.later);
    EXPECT_EQ(read_text(readme), r.repeated ? "before" : "after!");
  }
  // A listing: its window is 5 seconds.
  for (const row& r : {row{0xFFFFF000u, 4000, true}, row{0xFFFFF000u, 6000, false}}) {
    SCOPED_TRACE("READDIR " + std::to_string(r.later));
    set_clock(r.first_at);
    calls::reply before = call(kNfs, calls::readdir(root, 0, 4096));
    drive().write_file("c/NEWONE.TXT", "x");
    advance_clock(r.later);
    calls::reply after = call(kNfs, calls::readdir(root, 0, 4096));
    EXPECT_EQ(after.result == before.result, r.repeated);
    std::filesystem::remove(drive().host("c/NEWONE.TXT"));
    advance_clock(10000);
  }
}

}  // namespace
