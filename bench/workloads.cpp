// The calls of each measured operation.
#include "workloads.hpp"

#include <strings.h>

#include <cstring>

namespace bench {

namespace {
const uint8_t* write_data() {
  static uint8_t data[kBlock];
  static bool filled = [] {
    for (uint32_t i = 0; i < kBlock; ++i) data[i] = static_cast<uint8_t>('a' + i % 26);
    return true;
  }();
  (void)filled;
  return data;
}

// The mix: mostly attribute and name traffic, some data, a little listing,
// as a client working in a tree of files sends it.
constexpr Op kMixPattern[] = {
    Op::kGetattr, Op::kLookup, Op::kRead,    Op::kGetattr, Op::kLookup,  Op::kGetattr, Op::kWrite,
    Op::kRead,    Op::kGetattr, Op::kLookup, Op::kNull,    Op::kGetattr, Op::kRead,    Op::kLookup,
    Op::kGetattr, Op::kWrite,   Op::kRead,   Op::kLookup,  Op::kGetattr, Op::kReaddir,
};
constexpr size_t kMixLength = sizeof kMixPattern / sizeof kMixPattern[0];

constexpr uint32_t kProcOf[] = {kProcNull, kProcGetattr, kProcLookup, kProcRead, kProcWrite, kProcReaddir};
}  // namespace

const std::vector<OpInfo>& all_ops() {
  static const std::vector<OpInfo> ops = {
      {Op::kNull, "NULL"},           {Op::kNull, "NULL TCP", true},
      {Op::kGetattr, "GETATTR"},     {Op::kGetattr, "GETATTR TCP", true},
      {Op::kGetattr, "GETATTR hog", true, true},
      {Op::kLookup, "LOOKUP"},       {Op::kRead, "READ 8K"},
      {Op::kRead, "READ 8K TCP", true}, {Op::kWrite, "WRITE 8K"},
      {Op::kWrite, "WRITE 8K TCP", true}, {Op::kWriteAsync, "WRITE async"},
      {Op::kReaddir, "READDIR 300"}, {Op::kMix, "MIX"},
  };
  return ops;
}

bool op_by_name(const std::string& name, OpInfo* info) {
  static const struct {
    const char* word;
    Op op;
  } kWords[] = {{"null", Op::kNull},  {"getattr", Op::kGetattr}, {"lookup", Op::kLookup},
                {"read", Op::kRead},  {"write", Op::kWrite},     {"write-async", Op::kWriteAsync},
                {"readdir", Op::kReaddir}, {"mix", Op::kMix}};
  std::string word = name;
  auto suffix = [&word](const char* end) {
    size_t n = std::strlen(end);
    bool has = word.size() > n && strcasecmp(word.c_str() + word.size() - n, end) == 0;
    if (has) word.resize(word.size() - n);
    return has;
  };
  bool hog = suffix("-hog");
  bool tcp = hog || suffix("-tcp");
  for (const auto& w : kWords) {
    if (strcasecmp(w.word, word.c_str()) != 0) continue;
    for (const auto& row : all_ops()) {
      if (row.op == w.op && row.tcp == tcp && row.hog == hog) {
        *info = row;
        return true;
      }
    }
  }
  return false;
}

size_t OpWorkload::build_one(Op op, uint32_t xid, uint8_t* buf) {
  switch (op) {
    case Op::kNull:
      return null_call(buf, xid);
    case Op::kGetattr:
      return getattr_call(buf, xid, fx_.big);
    case Op::kLookup: {
      uint64_t k = lookup_seq_.fetch_add(1, std::memory_order_relaxed);
      return lookup_call(buf, xid, fx_.dir, fx_.dir_names[k % fx_.dir_names.size()]);
    }
    case Op::kRead: {
      // Consecutive READs name different blocks, so the server's repeat
      // test never answers one from its last reply.
      uint64_t k = read_seq_.fetch_add(1, std::memory_order_relaxed);
      return read_call(buf, xid, fx_.big, static_cast<uint32_t>(k % fx_.big_blocks) * kBlock, kBlock);
    }
    case Op::kWrite:
    case Op::kWriteAsync: {
      uint64_t k = write_seq_.fetch_add(1, std::memory_order_relaxed);
      return write_call(buf, xid, fx_.written, static_cast<uint32_t>(k % fx_.written_blocks) * kBlock,
                        write_data(), kBlock);
    }
    case Op::kReaddir: {
      // Cookie 0 lists the directory from the disk. The count varies (every
      // value still carries all 300 entries) so the server's repeat test,
      // keyed on cookie, count and directory, does not answer from its last
      // reply.
      uint64_t k = readdir_seq_.fetch_add(1, std::memory_order_relaxed);
      return readdir_call(buf, xid, fx_.dir, 0, 8192 - 4 * static_cast<uint32_t>(k % 32));
    }
    case Op::kMix:
      break;
  }
  return 0;
}

size_t OpWorkload::build(uint32_t xid, uint8_t* buf, uint64_t* tag) {
  Op op = op_;
  if (op == Op::kMix) op = kMixPattern[mix_seq_.fetch_add(1, std::memory_order_relaxed) % kMixLength];
  *tag = static_cast<uint64_t>(op);
  return build_one(op, xid, buf);
}

bool OpWorkload::check(uint64_t tag, const uint8_t* reply, size_t n) {
  if (!check_status_) return true;
  if (static_cast<Op>(tag) == Op::kNull) return parse_reply(reply, n).ok;
  return reply_status(reply, n) == 0;
}

LookupListWorkload::LookupListWorkload(std::vector<Job> jobs)
    : jobs_(std::move(jobs)), handles_(jobs_.size()), statuses_(jobs_.size(), -1) {}

size_t LookupListWorkload::build(uint32_t xid, uint8_t* buf, uint64_t* tag) {
  size_t i = next_.fetch_add(1);
  if (i >= jobs_.size()) return 0;
  *tag = i;
  return lookup_call(buf, xid, jobs_[i].dir, jobs_[i].name);
}

bool LookupListWorkload::check(uint64_t tag, const uint8_t* reply, size_t n) {
  // Each job is answered by one thread, so its slots need no lock.
  statuses_[tag] = reply_status(reply, n);
  if (statuses_[tag] != 0) return false;
  return reply_handle(reply, n, &handles_[tag]);
}

uint32_t proc_of(Op op) { return op == Op::kWriteAsync ? kProcWrite : kProcOf[static_cast<int>(op)]; }

bool needs_async_writes(Op op) { return op == Op::kWriteAsync; }

}  // namespace bench
