// A fresh inode tree and an empty export table for each test; exports files
// are written to a temporary drive's directory that is the working directory
// only while read_exports runs. Host names resolve through a small table of our
// own, so that no test sends a query off the machine.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/memory.hpp"
#include "exports/client_address.hpp"
#include "exports/export_table.hpp"
#include "inode/inode_tree.hpp"
#include "support/ip_address.hpp"
#include "support/temp_drive.hpp"
#include "support/trace_capture.hpp"

using Lines = std::vector<std::string>;

// The names client_address looked up, in order.
inline std::vector<std::string>& looked_up() {
  static std::vector<std::string> names;
  return names;
}

inline winsock::hostent* table_lookup(const char* name) {
  static char address[4];
  static char* list[2] = {address, nullptr};
  static winsock::hostent host{};
  looked_up().push_back(name);
  struct Known {
    const char* name;
    uint8_t octets[4];
  };
  static const Known known[] = {{"hosta", {127, 0, 1, 1}}, {"hostb", {127, 0, 1, 2}}, {"hostc", {127, 0, 1, 3}}};
  for (const Known& k : known) {
    if (std::strcmp(k.name, name) == 0) {
      std::memcpy(address, k.octets, 4);
      host.h_name = k.name;
      host.h_addrtype = 2;
      host.h_length = 4;
      host.h_addr_list = list;
      return &host;
    }
  }
  return nullptr;
}

class ExportsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    blocks_before_ = memory_blocks_in_use();
    ASSERT_EQ(tree_init(), 0);
    export_list = nullptr;
    looked_up().clear();
    set_host_lookup(table_lookup);
    dir_ = drive_.base();
  }

  void TearDown() override {
    memory_fail_none();
    set_host_lookup(nullptr);
    free_exports();
    tree_free();
    EXPECT_EQ(memory_blocks_in_use(), blocks_before_);
  }

  // Writes content as the exports file and runs read_exports in its
  // directory; the trace lines it wrote are kept in trace_.
  int16_t read(const std::string& content) {
    {
      std::ofstream out(dir_ + "/exports", std::ios::binary);
      out << content;
    }
    return read_here();
  }

  // read_exports in the temporary directory as it stands.
  int16_t read_here() {
    char previous[4096];
    if (getcwd(previous, sizeof previous) == nullptr) return -1;
    if (chdir(dir_.c_str()) != 0) return -1;
    TraceCapture capture;
    int16_t result = read_exports();
    trace_ = capture.lines();
    EXPECT_EQ(chdir(previous), 0);
    return result;
  }

  static std::vector<const export_record*> records() {
    std::vector<const export_record*> out;
    for (const export_record* r = export_list; r != nullptr; r = r->next) out.push_back(r);
    return out;
  }

  static int clients(const export_record* r) {
    int n = 0;
    while (n < MAX_EXPORT_CLIENTS && r->clients[n].name != nullptr) ++n;
    return n;
  }

  // find_export's answer as root inode (grant) or -status (refusal), with
  // the granted read-only flag.
  static int64_t mount(const char* path, uint32_t address, uint8_t* read_only = nullptr) {
    uint8_t ro = 0xEE;
    int16_t status = 0;
    const export_record* granted = find_export(path, address, &ro, &status);
    if (read_only != nullptr) *read_only = ro;
    return granted != nullptr ? int64_t{granted->root_inode} : -int64_t{status};
  }

  temp_drive drive_;
  std::string dir_;
  Lines trace_;

 private:
  uint32_t blocks_before_ = 0;
};
