// Reading the exports file: line rules, clients and option groups, limits,
// the messages, and what is left after a failure.
#include "exports_fixture.hpp"

namespace {

TEST_F(ExportsTest, FileOfCommentsAndBlankLinesGivesAnEmptyTable) {
  EXPECT_EQ(read("# exported drives\n\n     \n   # C:\\ hosta\r\n\r\n#\n"), 0);
  EXPECT_EQ(export_list, nullptr);
  EXPECT_EQ(trace_, Lines{});
  EXPECT_EQ(mount("\\c", ip("127.0.0.1")), -2);
  TraceCapture trace;
  print_exports();
  EXPECT_EQ(trace.lines(), Lines{" "});
}

TEST_F(ExportsTest, MissingFileIsReported) {
  EXPECT_EQ(read_here(), 1);
  EXPECT_EQ(trace_, Lines{"unable to open file: exports"});
}

TEST_F(ExportsTest, ParseErrorsNameTheirLine) {
  struct Case {
    const char* content;
    int line;
  };
  const Case cases[] = {
      {"C:\n", 1},
      {"C:", 1},
      {"# drives\nC: \\x\n", 2},  // blank after the colon
      {"C:\\ok\n\nC:x\n", 3},      // no leading separator
      {"1:\\x\n", 1},
      {"CC:\\x\n", 1},
      {":\\x\n", 1},
      {"  \\x\n", 1},
      {"C:\\ok\r\nC;\\x\r\n", 2},
      {"C:\\ok\nC:x", 2},  // last line without a line feed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    EXPECT_EQ(read(c.content), 1);
    EXPECT_EQ(trace_, Lines{"error parsing exports file, line " + std::to_string(c.line)});
    free_exports();
  }
}

TEST_F(ExportsTest, RecordsOfEarlierLinesRemainAfterAParseError) {
  EXPECT_EQ(read("C:\\ok\nD:bad\nE:\\never\n"), 1);
  ASSERT_EQ(records().size(), 1u);
  EXPECT_STREQ(export_list->path, "\\ok");
  EXPECT_EQ(export_list->root_inode, 2u);
}

TEST_F(ExportsTest, LineFieldsAsStored) {
  ASSERT_EQ(read("  C:\\\nd:/users\\public/ 192.168.1.20 (RO) 192.168.1.21\nz:\\Mixed/Case#1\tlocalhost\n"), 0);
  auto r = records();  // last line first
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0]->drive, 26);
  EXPECT_STREQ(r[0]->path, "\\Mixed\\Case#1");  // "#" inside a token is part of it
  EXPECT_EQ(clients(r[0]), 1);                   // a tab ends the path token and is passed over
  EXPECT_EQ(r[1]->drive, 4);
  EXPECT_STREQ(r[1]->path, "\\users\\public\\");
  ASSERT_EQ(clients(r[1]), 2);
  EXPECT_STREQ(r[1]->clients[0].name, "192.168.1.20");
  EXPECT_EQ(r[1]->clients[0].address, ip("192.168.1.20"));
  EXPECT_EQ(r[1]->clients[0].read_only, 1);
  EXPECT_STREQ(r[1]->clients[1].name, "192.168.1.21");
  EXPECT_EQ(r[1]->clients[1].read_only, 0);
  EXPECT_EQ(r[2]->drive, 3);
  EXPECT_STREQ(r[2]->path, "\\");
  EXPECT_EQ(clients(r[2]), 0);
  // Root inodes: c 1; d 2, users 3, public 4; z 5, Mixed 6, Case#1 7.
  EXPECT_EQ(r[2]->root_inode, 1u);
  EXPECT_EQ(r[1]->root_inode, 4u);
  EXPECT_EQ(r[0]->root_inode, 7u);
  EXPECT_EQ(looked_up(), std::vector<std::string>{"localhost"});  // dotted addresses need no lookup
}

TEST_F(ExportsTest, ClientsAndOptionGroups) {
  struct Case {
    const char* clients;
    std::vector<std::pair<std::string, uint8_t>> expected;
  };
  const Case cases[] = {
      {"hosta", {{"hosta", 0}}},
      {"hosta (RO)", {{"hosta", 1}}},
      {"hosta(RO)", {{"hosta(RO)", 0}}},  // one token, looked up whole
      {"hosta (ROOT)", {{"hosta", 1}}},
      {"hosta ( ro )", {{"hosta", 1}}},
      {"hosta (Ro) hostb", {{"hosta", 1}, {"hostb", 0}}},
      {"hosta (rw)", {{"hosta", 0}}},
      {"hosta ()", {{"hosta", 0}}},
      {"hosta (x)", {{"hosta", 0}}},
      {"hosta (r)", {{"hosta", 0}}},
      {"hosta ( rw ) hostb (ro)  # scratch area", {{"hosta", 0}, {"hostb", 1}}},
      {"hostb (RO", {{"hostb", 1}, {"RO", 0}}},  // no ")": the option's text is the next client
      {"hostb (", {{"hostb", 0}}},
      {"hosta #hostb", {{"hosta", 0}}},
      {"hosta (#RO) hostb", {{"hosta", 0}, {"hostb", 0}}},  // "#" inside a group is not a comment
      {"hosta      (RO)    hostb", {{"hosta", 1}, {"hostb", 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clients);
    ASSERT_EQ(read(std::string("C:\\ ") + c.clients + "\n"), 0);
    ASSERT_EQ(records().size(), 1u);
    std::vector<std::pair<std::string, uint8_t>> got;
    for (int i = 0; i < clients(export_list); ++i) {
      got.emplace_back(export_list->clients[i].name, export_list->clients[i].read_only);
    }
    EXPECT_EQ(got, c.expected);
    EXPECT_EQ(trace_, Lines{});
    free_exports();
  }
}

TEST_F(ExportsTest, AddressesFromDottedTextOrNames) {
  ASSERT_EQ(read("C:\\ 10.1.2.3 hostb 127.1 hosta(RO) nosuchhost\n"), 0);
  const export_record* r = export_list;
  ASSERT_EQ(clients(r), 5);
  EXPECT_EQ(r->clients[0].address, ip("10.1.2.3"));
  EXPECT_EQ(r->clients[1].address, ip("127.0.1.2"));
  EXPECT_EQ(r->clients[2].address, ip("127.0.0.1"));  // inet_addr forms
  EXPECT_EQ(r->clients[3].address, 0u);
  EXPECT_EQ(r->clients[4].address, 0u);
  EXPECT_EQ(looked_up(), (std::vector<std::string>{"hostb", "hosta(RO)", "nosuchhost"}));
}

TEST_F(ExportsTest, HostNamesGoThroughTheHostResolver) {
  set_host_lookup(nullptr);  // the socket layer's gethostbyname; localhost is in the hosts file
  ASSERT_EQ(read("C:\\ localhost\n"), 0);
  EXPECT_EQ(export_list->clients[0].address, ip("127.0.0.1"));
}

std::string numbered_clients(int first, int last) {
  std::string text;
  for (int i = first; i <= last; ++i) {
    text += " " + std::to_string(i);
    if (i % 3 == 0) text += " (RO)";
  }
  return text;
}

TEST_F(ExportsTest, ThirtyClientsAreKeptEachWithItsAddressAndOption) {
  // Single-number addresses ("7" is 0.0.0.7) keep the line under 199 characters.
  std::string line = "C:\\" + numbered_clients(1, 30) + "\n";
  ASSERT_LE(line.size(), 199u);
  ASSERT_EQ(read(line), 0);
  EXPECT_EQ(trace_, Lines{});
  ASSERT_EQ(clients(export_list), 30);
  for (int i = 1; i <= 30; ++i) {
    const export_client& c = export_list->clients[i - 1];
    EXPECT_EQ(c.name, std::to_string(i));
    EXPECT_EQ(c.address, ip(std::to_string(i).c_str()));
    EXPECT_EQ(c.read_only, i % 3 == 0 ? 1 : 0);
  }
}

TEST_F(ExportsTest, ClientsBeyondThirtyAreReportedAndIgnored) {
  // The 31st has an option group, which is read over with it.
  std::string line = "C:\\" + numbered_clients(1, 30) + " 31 (RO) 32\n";
  ASSERT_LE(line.size(), 199u);
  ASSERT_EQ(read(line), 0);
  EXPECT_EQ(trace_, (Lines{"Number of clients exceeded for this file system", "Ignoring the rest.",
                           "Number of clients exceeded for this file system", "Ignoring the rest."}));
  EXPECT_EQ(clients(export_list), 30);
  EXPECT_EQ(mount("\\c", ip("31")), -13);
  EXPECT_EQ(mount("\\c", ip("32")), -13);
  EXPECT_EQ(mount("\\c", ip("30")), 1);
}

// Dotted addresses 10.0.0.1 (RO), 10.0.0.2 ... of a line longer than 199
// characters.
std::string dotted_clients(int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) {
    text += " 10.0.0." + std::to_string(i);
    if (i % 3 == 0) text += " (RO)";
  }
  return text;
}

TEST_F(ExportsTest, ThirtyDottedClientsOnOneLongLine) {
  std::string line = "C:\\PRIV" + dotted_clients(30) + "\n";
  ASSERT_GT(line.size(), 300u);
  ASSERT_EQ(read(line), 0);
  EXPECT_EQ(trace_, Lines{});
  ASSERT_EQ(records().size(), 1u);
  ASSERT_EQ(clients(export_list), 30);
  EXPECT_EQ(export_list->clients[29].address, ip("10.0.0.30"));
  EXPECT_EQ(export_list->clients[29].read_only, 1);
  uint8_t read_only = 0xEE;
  EXPECT_GT(mount("\\c\\PRIV", ip("10.0.0.30"), &read_only), 0);
  EXPECT_EQ(read_only, 1);
  EXPECT_GT(mount("\\c\\PRIV", ip("10.0.0.29"), &read_only), 0);
  EXPECT_EQ(read_only, 0);
  EXPECT_EQ(mount("\\c\\PRIV", ip("10.0.0.31")), -13);
}

TEST_F(ExportsTest, LongLinesAreReadWhole) {
  std::string letters(196, 'a');  // after "C:\": 199 characters in all
  // A comment whose tail, from character 200 on, reads as an export line.
  std::string comment = "C:\\PRIV 10.0.0.2   # " + std::string(200 - 22, '-');
  ASSERT_EQ(comment.size(), 199u);
  struct Case {
    std::string content;
    int16_t result;
    std::string message;
    std::vector<std::string> paths;  // of the records, last line first
  };
  const Case cases[] = {
      {"C:\\" + letters + "\nC:x\n", 1, "error parsing exports file, line 2", {"\\" + letters}},
      {"C:\\" + letters + "x\n", 0, "", {"\\" + letters + "x"}},
      {"C:\\" + letters + "#more\nD:\\\n", 0, "", {"\\", "\\" + letters + "#more"}},
      {"C:\\" + letters + " D:\\second\n", 0, "", {"\\" + letters}},  // a client, not a line
      {"C:\\" + letters + dotted_clients(30) + "\r\nC:x\r\n", 1, "error parsing exports file, line 2",
       {"\\" + letters}},
      {comment + "D:\\\n", 0, "", {"\\PRIV"}},
      {comment + "D:\\\nC:x\n", 1, "error parsing exports file, line 2", {"\\PRIV"}},
      {"C:\\" + std::string(70000, 'p') + "\n", 1, "error parsing exports file, line 1", {}},
      {"C:\\ " + std::string(70000, 'h') + " 10.0.0.2\n", 1, "error parsing exports file, line 1", {}},
      {std::string(40000, '\n') + "C:x\n", 1, "error parsing exports file, line 40001", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content.substr(0, 40) + " ... " + c.content.substr(c.content.size() - 20));
    EXPECT_EQ(read(c.content), c.result);
    EXPECT_EQ(trace_, c.message.empty() ? Lines{} : Lines{c.message});
    std::vector<std::string> paths;
    for (const export_record* r : records()) paths.push_back(r->path);
    EXPECT_EQ(paths, c.paths);
    free_exports();
  }
  // The comment's tail exports nothing: D: is no export, and C:\PRIV keeps
  // its one client.
  ASSERT_EQ(read(comment + "D:\\\n"), 0);
  EXPECT_EQ(mount("\\d", ip("10.0.0.9")), -2);
  EXPECT_EQ(mount("\\c\\PRIV", ip("10.0.0.9")), -13);
  EXPECT_EQ(clients(export_list), 1);
}

TEST_F(ExportsTest, ALineHoldingANulByteIsAParseError) {
  // Cut at the NUL, the line would lose its clients and be open to everyone.
  const std::string cases[] = {
      std::string("C:\\PRIV\0 10.0.0.2\n", 18),
      std::string("C:\\ok\nC:\\PRIV 10.0.0.2\0 10.0.0.3\n", 33),
      std::string("# note\0\n", 8),
  };
  const int lines[] = {1, 2, 1};
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(read(cases[i]), 1);
    EXPECT_EQ(trace_, Lines{"error parsing exports file, line " + std::to_string(lines[i])});
    free_exports();
  }
}

}  // namespace
