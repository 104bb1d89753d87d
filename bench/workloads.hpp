// What the clients send: one workload per measured operation (NULL, GETATTR,
// LOOKUP, READ, WRITE, READDIR and a mix of them; WRITE again for a server
// that leaves writes to the page cache, HALVEX_WRITES=async; NULL, GETATTR, READ and WRITE
// again over TCP, GETATTR once more beside a connection hog), and a workload that runs a list of LOOKUPs once each (to
// fill the server's tree).
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "load.hpp"
#include "wire.hpp"

namespace bench {

// The objects the operations work on, found by the set-up calls.
struct Fixture {
  Handle root;                         // the mounted drive
  Handle big;                          // a large file READ walks through
  Handle written;                      // the file WRITE walks through
  Handle dir;                          // the directory READDIR lists
  std::vector<std::string> dir_names;  // its entries, which LOOKUP cycles through
  uint32_t big_blocks = 0;             // 8192-byte blocks of each file
  uint32_t written_blocks = 0;
};

// kWriteAsync sends what kWrite sends, to a server started with
// HALVEX_WRITES=async (kWrite's is the default, every WRITE on the disk
// before its reply).
enum class Op { kNull, kGetattr, kLookup, kRead, kWrite, kReaddir, kMix, kWriteAsync };

// A row of the table: an operation, over UDP or over TCP; over TCP perhaps
// while one more machine holds every connection it may (hog.hpp).
struct OpInfo {
  Op op;
  const char* name;
  bool tcp = false;
  bool hog = false;
};
// Every row, in table order (each TCP row after its UDP row).
const std::vector<OpInfo>& all_ops();
// The row of a name given to --ops (case-insensitive: "read", "read-tcp",
// "getattr-hog");
// false when there is none.
bool op_by_name(const std::string& name, OpInfo* info);
// The NFS procedure of a single operation (not kMix).
uint32_t proc_of(Op op);
// True for the operations measured on a server that leaves writes to the
// page cache.
bool needs_async_writes(Op op);

constexpr uint32_t kBlock = 8192;

class OpWorkload : public Workload {
 public:
  // check_status: replies must be accepted with status 0 (the real server);
  // off for the baseline, whose replies carry no result.
  OpWorkload(const Fixture& fx, Op op, bool check_status)
      : fx_(fx), op_(op), check_status_(check_status) {}
  size_t build(uint32_t xid, uint8_t* buf, uint64_t* tag) override;
  bool check(uint64_t tag, const uint8_t* reply, size_t n) override;

  // One call of a single operation (not kMix), for probing reply sizes.
  size_t build_one(Op op, uint32_t xid, uint8_t* buf);

 private:
  const Fixture& fx_;
  Op op_;
  bool check_status_;
  std::atomic<uint64_t> mix_seq_{0};
  std::atomic<uint64_t> lookup_seq_{0};
  std::atomic<uint64_t> read_seq_{0};
  std::atomic<uint64_t> write_seq_{0};
  std::atomic<uint64_t> readdir_seq_{0};
};

// LOOKUPs of (directory handle, name) pairs, each sent once; the handle and
// status of every answer are kept by index.
class LookupListWorkload : public Workload {
 public:
  struct Job {
    Handle dir;
    std::string name;
  };
  explicit LookupListWorkload(std::vector<Job> jobs);
  size_t build(uint32_t xid, uint8_t* buf, uint64_t* tag) override;
  bool check(uint64_t tag, const uint8_t* reply, size_t n) override;

  const std::vector<Job>& jobs() const { return jobs_; }
  const std::vector<Handle>& handles() const { return handles_; }
  const std::vector<int64_t>& statuses() const { return statuses_; }

 private:
  std::vector<Job> jobs_;
  std::vector<Handle> handles_;
  std::vector<int64_t> statuses_;  // -1 until answered
  std::atomic<size_t> next_{0};
};

}  // namespace bench
