// Stable writes seen from the host's side: the server runs under strace, and
// by default (as with HALVEX_WRITES=sync) every WRITE's data, and every size
// a SETATTR sets, is flushed (fdatasync) before the reply leaves, also for
// WRITEs that arrive together and share one flush; with
// HALVEX_WRITES=async nothing is flushed.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "clients.hpp"
#include "nfs2.hpp"
#include "server.hpp"

namespace e2e {
namespace {

// One system call of the trace: its name and first argument (the
// descriptor).
struct traced_call {
  std::string name;
  int fd;
};

bool is_reply(const traced_call& c) { return c.name == "sendto" || c.name == "sendmmsg"; }
bool changes_data(const traced_call& c) { return c.name == "pwrite64" || c.name == "ftruncate"; }

// What the server did for kWrites WRITEs of a new file one at a time, then
// kTogether WRITEs of it sent at once, and one SETATTR of its size, under
// strace with the extra environment env.
constexpr uint32_t kNfsProgram = 100003;
constexpr uint32_t kWrite = 8;
constexpr int kWrites = 6;
constexpr int kTogether = 8;
std::vector<traced_call> traced_session(const std::vector<std::string>& env, std::string* why) {
  std::string out = make_temp_dir("strace") + "/calls";
  Server server;
  server.extra_env = env;
  server.wrapper = {"/usr/bin/strace", "-f", "-qq", "-s", "0", "-o", out,
                    "-e", "trace=pwrite64,ftruncate,fdatasync,sendto,sendmmsg"};
  if (!server.start()) {
    *why = server.why();
    return {};
  }
  LibnfsClient client("127.0.0.40");
  int status = -1;
  std::string root;
  Nfs2 nfs(client);
  Result file;
  if (!client.mnt("/c", &status, &root) || status != 0 ||
      (file = nfs.create(root, "SYNC.BIN")).status != NFS_OK) {
    *why = "no file to write: " + client.error();
    return {};
  }
  for (int i = 0; i < kWrites; ++i) {
    if (nfs.write(file.handle, static_cast<uint32_t>(i) * 1000, std::string(1000, 'a' + i)).status != NFS_OK) {
      *why = "WRITE failed";
    }
  }
  RawClient raw("127.0.0.40");
  std::vector<std::vector<uint8_t>> together;
  for (int i = 0; i < kTogether; ++i) {
    std::vector<uint8_t> call = RawClient::call_header(RawClient::fresh_xid(), kNfsProgram, 2, kWrite);
    call.insert(call.end(), file.handle.begin(), file.handle.end());
    put_unit(&call, 0);
    put_unit(&call, static_cast<uint32_t>(kWrites + i) * 1000);
    put_unit(&call, 0);
    put_string(&call, std::string(1000, 'A' + i));
    together.push_back(call);
  }
  std::vector<RawReply> replies = raw.exchange_all(kNfsPort, together);
  if (replies.size() != kTogether) *why = "WRITEs sent together were not all answered";
  for (const RawReply& r : replies) {
    if (r.accept_stat != 0 || get_unit(r.body, 0) != NFS_OK) *why = "a WRITE sent together failed";
  }
  SetAttr cut;
  cut.size = 2500;
  if (nfs.setattr(file.handle, cut).status != NFS_OK) *why = "SETATTR failed";
  client.umnt("/c");
  if (!server.stop()) *why += server.why();

  std::vector<traced_call> calls;
  std::ifstream in(out);
  const std::regex line(R"(^\d+\s+(\w+)\((\d+)[,)])");  // "123 fdatasync(11) = 0"
  for (std::string text; std::getline(in, text);) {
    std::smatch m;
    if (std::regex_search(text, m, line)) calls.push_back({m[1], std::stoi(m[2])});
  }
  return calls;
}

int count(const std::vector<traced_call>& calls, bool (*which)(const traced_call&)) {
  int n = 0;
  for (const auto& c : calls) n += which(c);
  return n;
}
int count(const std::vector<traced_call>& calls, const std::string& name) {
  int n = 0;
  for (const auto& c : calls) n += c.name == name;
  return n;
}

TEST(StableWrites, EveryWriteAndSizeIsFlushedBeforeItsReply) {
  for (const std::vector<std::string>& env : {std::vector<std::string>{}, {"HALVEX_WRITES=sync"}}) {
    SCOPED_TRACE(env.empty() ? "the default" : env[0]);
    std::string why;
    std::vector<traced_call> calls = traced_session(env, &why);
    ASSERT_TRUE(why.empty()) << why;
    ASSERT_EQ(count(calls, "pwrite64"), kWrites + kTogether);
    ASSERT_EQ(count(calls, "ftruncate"), 1);
    // After each change of the file, the next of a flush and a reply is the
    // flush of that same file (the descriptor kept open for it): no reply
    // leaves while data waits unflushed.
    for (size_t i = 0; i < calls.size(); ++i) {
      if (!changes_data(calls[i])) continue;
      size_t next = i + 1;
      while (next < calls.size() && calls[next].name != "fdatasync" && !is_reply(calls[next])) ++next;
      ASSERT_LT(next, calls.size()) << "nothing after call " << i;
      EXPECT_EQ(calls[next].name, "fdatasync") << "call " << i << " (" << calls[i].name << ") is answered unflushed";
      EXPECT_EQ(calls[next].fd, calls[i].fd) << "call " << i;
    }
    EXPECT_GT(count(calls, is_reply), kWrites);
  }
}

TEST(StableWrites, AsyncFlushesNothing) {
  std::string why;
  std::vector<traced_call> calls = traced_session({"HALVEX_WRITES=async"}, &why);
  ASSERT_TRUE(why.empty()) << why;
  EXPECT_EQ(count(calls, "pwrite64"), kWrites + kTogether);
  EXPECT_EQ(count(calls, "ftruncate"), 1);
  EXPECT_EQ(count(calls, "fdatasync"), 0);
}

}  // namespace
}  // namespace e2e
