// HALVEX_WRITES=sync seen from the host's side: the server runs under strace,
// and every WRITE's data, and every size a SETATTR sets, is flushed
// (fdatasync of the same file) before the reply leaves; without the variable
// nothing is flushed.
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

// What the server did for kWrites WRITEs of a new file and one SETATTR of
// its size, under strace with the extra environment env.
constexpr int kWrites = 6;
std::vector<traced_call> traced_session(const std::vector<std::string>& env, std::string* why) {
  std::string out = make_temp_dir("strace") + "/calls";
  Server server;
  server.extra_env = env;
  server.wrapper = {"/usr/bin/strace", "-f", "-qq", "-s", "0", "-o", out,
                    "-e", "trace=pwrite64,ftruncate,fdatasync,sendto"};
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

int count(const std::vector<traced_call>& calls, const std::string& name) {
  int n = 0;
  for (const auto& c : calls) n += c.name == name;
  return n;
}

TEST(SyncWrites, EveryWriteAndSizeIsFlushedBeforeItsReply) {
  std::string why;
  std::vector<traced_call> calls = traced_session({"HALVEX_WRITES=sync"}, &why);
  ASSERT_TRUE(why.empty()) << why;
  ASSERT_EQ(count(calls, "pwrite64"), kWrites);
  ASSERT_EQ(count(calls, "ftruncate"), 1);
  // After each change of the file, the next of its flush and a reply is the
  // flush of that same file.
  for (size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].name != "pwrite64" && calls[i].name != "ftruncate") continue;
    size_t next = i + 1;
    while (next < calls.size() && calls[next].name != "fdatasync" && calls[next].name != "sendto") ++next;
    ASSERT_LT(next, calls.size()) << "nothing after call " << i;
    EXPECT_EQ(calls[next].name, "fdatasync") << "call " << i << " (" << calls[i].name << ") is answered unflushed";
    EXPECT_EQ(calls[next].fd, calls[i].fd) << "call " << i;
  }
}

TEST(SyncWrites, WithoutTheVariableNothingIsFlushed) {
  std::string why;
  for (const std::vector<std::string>& env : {std::vector<std::string>{}, {"HALVEX_WRITES=async"}}) {
    std::vector<traced_call> calls = traced_session(env, &why);
    ASSERT_TRUE(why.empty()) << why;
    EXPECT_EQ(count(calls, "pwrite64"), kWrites);
    EXPECT_EQ(count(calls, "ftruncate"), 1);
    EXPECT_EQ(count(calls, "fdatasync"), 0);
  }
}

}  // namespace
}  // namespace e2e
