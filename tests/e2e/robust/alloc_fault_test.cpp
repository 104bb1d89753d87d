// A full client session (mount, lookups, reads, writes, listings, renames,
// namespace changes, the port mapper and the mount lists) played while the
// 1st, 2nd, ... allocation fails, and while every allocation from the nth on
// fails. Every call gets a well-formed answer: its normal result or one of
// the errors a client is told when the server runs short (GARBAGE_ARGS,
// SYSTEM_ERR, or an error status); data a read returns is the file's. The
// server keeps nothing it should have released, and a session with no
// failures played right after, on the state the failures left, works.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "inproc/client_calls.hpp"
#include "common/memory.hpp"
#include "inproc/inproc_server.hpp"
#include "inproc_test.hpp"
#include "support/temp_drive.hpp"

namespace {

using calls::bytes;
using calls::handle;
using namespace inproc;

enum class expect { status_ok, success, port_2049 };

struct outcome {
  std::string step;
  expect kind;
  bool answered = false;
  calls::reply reply;
  std::string data_fault;  // a wrong answer to a read or listing
  bool ok() const {
    if (!answered || !data_fault.empty()) return false;
    switch (kind) {
      case expect::status_ok:
        return reply.success && reply.unit(0) == 0;
      case expect::success:
        return reply.success;
      case expect::port_2049:
        return reply.success && reply.unit(0) == 2049;
    }
    return false;
  }
  // A failure a client is told of: the runtime's GARBAGE_ARGS or SYSTEM_ERR,
  // or a status other than 0 in the procedure's result.
  bool told_of_failure() const {
    if (!answered || !data_fault.empty()) return false;
    if (reply.reply_stat == 0 && (reply.accept_stat == 4 || reply.accept_stat == 5)) return true;
    return reply.success && kind != expect::success && reply.unit(0) != 0;
  }
};

class session {
 public:
  explicit session(const std::string& tag) : tag_(tag) {}

  void play() {
    call(kPmap, "GETPORT", calls::pmap_call(3, calls::pmap_mapping(100003, 2, 17, 0)), expect::port_2049);
    handle root = handle_of(kMount, "MNT", calls::mount_call(1, "/c"), 1);
    call(kNfs, "GETATTR root", calls::getattr(root));
    handle readme = handle_of(kNfs, "LOOKUP", calls::lookup(root, "README.TXT"), 1);
    read(readme, 0, 100, "hello from C\n");
    handle data = handle_of(kNfs, "LOOKUP data", calls::lookup(root, "DATA.BIN"), 1);
    read(data, 8192, 8192, data_file_bytes(kDataFileSize).substr(8192));
    handle sub = handle_of(kNfs, "LOOKUP SUB", calls::lookup(root, "SUB"), 1);
    handle deep = handle_of(kNfs, "LOOKUP DEEP", calls::lookup(sub, "DEEP"), 1);
    handle_of(kNfs, "LOOKUP ..", calls::lookup(deep, ".."), 1);
    list(root, {"README.TXT", "DATA.BIN", "SUB", "EMPTY", "RO.TXT"});
    list(sub, {"INNER.TXT", "DEEP"});
    std::string file = "N" + tag_ + ".TXT";
    handle made = handle_of(kNfs, "CREATE", calls::create(root, file), 1);
    call(kNfs, "WRITE", calls::write(made, 0, "written " + tag_));
    read(made, 0, 100, "written " + tag_);
    call(kNfs, "SETATTR", calls::setattr(made, calls::sattr(0100600, 0xFFFFFFFF, 0xFFFFFFFF, 7)));
    handle dir = handle_of(kNfs, "MKDIR", calls::mkdir(root, "D" + tag_), 1);
    call(kNfs, "RENAME", calls::rename(root, file, dir, "M" + tag_ + ".TXT"));
    list(dir, {"M" + tag_ + ".TXT"});
    call(kNfs, "REMOVE", calls::remove(dir, "M" + tag_ + ".TXT"));
    call(kNfs, "RMDIR", calls::rmdir(root, "D" + tag_));
    call(kNfs, "STATFS", calls::statfs(root));
    call(kMount, "DUMP", calls::mount_call(2), expect::success);
    call(kMount, "EXPORT", calls::mount_call(5), expect::success);
    call(kMount, "UMNT", calls::mount_call(3, "/c"), expect::success);
  }

  const std::vector<outcome>& outcomes() const { return outcomes_; }

 private:
  outcome& call(service to, const std::string& step, const bytes& datagram,
                expect kind = expect::status_ok) {
    advance_clock(7000);  // every READ and READDIR goes to the disk
    outcome o{step, kind};
    std::vector<uint8_t> out;
    o.answered = exchange(to, 0, datagram.data(), datagram.size(), &out, 1000);
    if (o.answered) o.reply = calls::parse_reply(out);
    outcomes_.push_back(o);
    return outcomes_.back();
  }
  handle handle_of(service to, const std::string& step, const bytes& datagram, size_t unit) {
    handle h;
    outcome& o = call(to, step, datagram);
    if (o.ok()) o.reply.handle_at(unit, &h);
    return h;
  }
  // READ, whose data must be want; after an earlier failure (a WRITE that
  // did not happen) it may also be empty.
  void read(const handle& h, uint32_t offset, uint32_t count, const std::string& want) {
    bool all_ok = earlier_ok();
    outcome& o = call(kNfs, "READ", calls::read(h, offset, count));
    if (!o.ok() || (!all_ok && o.reply.unit(18) == 0)) return;
    // status, 17 units of attributes, the data length, the data
    const bytes& r = o.reply.result;
    uint32_t n = o.reply.unit(18);
    if (n != want.size() || r.size() < 76 + n ||
        std::memcmp(r.data() + 76, want.data(), n) != 0) {
      o.data_fault = "READ returned other bytes than the file's";
    }
  }
  // READDIR from cookie 0 with a small count, continued to the end; each of
  // want must appear when every call before succeeded.
  void list(const handle& dir, std::vector<std::string> want) {
    if (!earlier_ok()) want.clear();
    uint32_t cookie = 0;
    std::vector<std::string> seen;
    for (int round = 0; round < 20; ++round) {
      outcome& o = call(kNfs, "READDIR", calls::readdir(dir, cookie, 600));
      if (!o.ok()) return;
      size_t u = 1;
      bool eof = false;
      while (o.reply.unit(u) == 1) {
        uint32_t len = o.reply.unit(u + 2);
        size_t at = (u + 3) * 4;
        if (len > 255 || at + len > o.reply.result.size()) {
          o.data_fault = "a READDIR entry runs past the reply";
          return;
        }
        seen.emplace_back(o.reply.result.begin() + static_cast<long>(at),
                          o.reply.result.begin() + static_cast<long>(at + len));
        u += 3 + (len + 3) / 4;
        cookie = o.reply.unit(u);
        u += 1;
      }
      eof = o.reply.unit(u + 1) == 1;
      if (eof) break;
    }
    for (const std::string& w : want) {
      bool found = false;
      for (const std::string& s : seen) found = found || s == w;
      if (!found) outcomes_.back().data_fault = "READDIR did not list " + w;
    }
  }

  bool earlier_ok() const {
    for (const outcome& o : outcomes_) {
      if (!o.ok()) return false;
    }
    return true;
  }

  std::string tag_;
  std::vector<outcome> outcomes_;
};

class AllocationFaults : public InprocTest {
 protected:
  void TearDown() override { memory_fail_none(); }

  static std::string describe(const outcome& o) {
    std::string s = o.step + ": ";
    if (!o.answered) return s + "no answer";
    if (!o.data_fault.empty()) return s + o.data_fault;
    return s + "reply " + std::to_string(o.reply.reply_stat) + " accept " +
           std::to_string(o.reply.accept_stat) + " status " + std::to_string(o.reply.unit(0));
  }

  // Allocations a session makes when none fails.
  static uint32_t allocations_of_a_session() {
    uint32_t before = memory_allocations_attempted();
    session s("x");
    s.play();
    uint32_t n = memory_allocations_attempted() - before;
    std::string why;
    EXPECT_TRUE(reset(&why)) << why;
    return n;
  }
};

TEST_F(AllocationFaults, SessionWithoutFailuresSucceedsThroughout) {
  session s("x");
  s.play();
  for (const outcome& o : s.outcomes()) EXPECT_TRUE(o.ok()) << describe(o);
  std::string why;
  EXPECT_TRUE(reset(&why)) << why;
}

struct fault_mode {
  const char* name;
  uint32_t count;  // allocations that fail from the chosen one on
};

class EveryAllocation : public AllocationFaults, public ::testing::WithParamInterface<fault_mode> {};

TEST_P(EveryAllocation, FailsWithAnAnswerLeavesNothingAndTheNextSessionWorks) {
  const fault_mode mode = GetParam();
  uint32_t total = allocations_of_a_session();
  ASSERT_GT(total, 20u) << "the session should allocate";
  int told = 0;
  for (uint32_t skip = 0; skip < total; ++skip) {
    SCOPED_TRACE(std::string(mode.name) + ", allocation " + std::to_string(skip + 1) + " of " +
                 std::to_string(total));
    session faulty("a");
    memory_fail_allocations(skip, mode.count);
    faulty.play();
    memory_fail_none();
    bool any_failure = false;
    for (const outcome& o : faulty.outcomes()) {
      EXPECT_TRUE(o.ok() || o.told_of_failure()) << describe(o);
      any_failure = any_failure || !o.ok();
    }
    told += any_failure;

    session clean("b");
    clean.play();
    for (const outcome& o : clean.outcomes()) EXPECT_TRUE(o.ok()) << describe(o);

    std::string why;
    ASSERT_TRUE(reset(&why)) << why;
    if (HasFailure()) break;  // one allocation's report is enough to read
  }
  // Most failed allocations must show: a server that ignores them would not.
  EXPECT_GT(told, 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, EveryAllocation,
                         ::testing::Values(fault_mode{"one allocation fails", 1},
                                           fault_mode{"every allocation from then on fails",
                                                      0xFFFFFFFFu}),
                         [](const auto& info) {
                           return info.param.count == 1 ? std::string("One") : std::string("AllFromThenOn");
                         });

}  // namespace
