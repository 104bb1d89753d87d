// The server's own renames carried into the tree: a renamed object keeps its
// number, so the handles made before the rename still find it; what a rename
// replaces is forgotten; renames take no directory slot.
#include "support/trace_capture.hpp"
#include "tree_fixture.hpp"

namespace {

constexpr uint32_t kFile = 0100644;
constexpr uint32_t kDir = 0040755;

using Entries = std::vector<std::pair<std::string, uint32_t>>;

class RenameTest : public TreeTest {
 protected:
  // c:\A with p.txt and q.txt, c:\B with r.txt.
  void SetUp() override {
    TreeTest::SetUp();
    a = node_of(add_export_root(3, "\\A"));
    b = node_of(add_export_root(3, "\\B"));
    p = entry_number(&a->names, "p.txt", a, kFile);
    q = entry_number(&a->names, "q.txt", a, kFile);
    r = entry_number(&b->names, "r.txt", b, kFile);
  }
  // Where the handle (dir, number) leads: "<stale>", or the DOS path of the
  // directory that lists it now and the name there.
  static std::string place(const inode_node* dir, uint32_t number) {
    const char* name = nullptr;
    inode_node* listed = object_directory(dir->inode, number, &name);
    return listed == nullptr ? "<stale>" : dos_path(listed->inode) + "\\" + name;
  }
  static Entries live(const inode_node* dir) {
    Entries out;
    for (const auto& e : entries(dir->names)) {
      if (e.first[0] != '\x01') out.push_back(e);
    }
    return out;
  }
  inode_node* a = nullptr;
  inode_node* b = nullptr;
  uint32_t p = 0, q = 0, r = 0;
};

TEST_F(RenameTest, AFileKeepsItsNumberUnderItsNewName) {
  struct Case {
    const char* what;
    bool to_b;  // the target directory is c:\B (else c:\A)
    const char* to_name;
    Entries a_after, b_after;
    // Where the old handles of p.txt, q.txt and r.txt lead afterwards.
    const char* p_at;
    const char* q_at;
    const char* r_at;
  };
  const uint32_t p = 16001, q = 16002, r = 16003;
  const Case cases[] = {
      {"within its directory", false, "new.txt", {{"new.txt", p}, {"q.txt", q}}, {{"r.txt", r}},
       "c:\\A\\new.txt", "c:\\A\\q.txt", "c:\\B\\r.txt"},
      {"into another directory", true, "moved.txt", {{"q.txt", q}}, {{"r.txt", r}, {"moved.txt", p}},
       "c:\\B\\moved.txt", "c:\\A\\q.txt", "c:\\B\\r.txt"},
      {"onto an existing file", false, "q.txt", {{"q.txt", p}}, {{"r.txt", r}},
       "c:\\A\\q.txt", "<stale>", "c:\\B\\r.txt"},
      {"onto a file of another directory, in other letters", true, "R.TXT", {{"q.txt", q}},
       {{"R.TXT", p}}, "c:\\B\\R.TXT", "c:\\A\\q.txt", "<stale>"},
      {"onto itself", false, "p.txt", {{"p.txt", p}, {"q.txt", q}}, {{"r.txt", r}},
       "c:\\A\\p.txt", "c:\\A\\q.txt", "c:\\B\\r.txt"},
      {"to another letter case of itself", false, "P.TXT", {{"P.TXT", p}, {"q.txt", q}},
       {{"r.txt", r}}, "c:\\A\\P.TXT", "c:\\A\\q.txt", "c:\\B\\r.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    ASSERT_EQ((std::vector<uint32_t>{this->p, this->q, this->r}), (std::vector<uint32_t>{p, q, r}));
    inode_node* to = c.to_b ? b : a;
    rename_entry(a, "p.txt", to, c.to_name);
    EXPECT_EQ(live(a), c.a_after);
    EXPECT_EQ(live(b), c.b_after);
    EXPECT_EQ(place(a, p), c.p_at);
    EXPECT_EQ(place(to, p), c.p_at);  // and a handle made there now
    EXPECT_EQ(place(a, q), c.q_at);
    EXPECT_EQ(place(b, r), c.r_at);
    // A lookup of the new name finds the same number, not a new one.
    EXPECT_EQ(entry_number(&to->names, c.to_name, to, kFile), p);
  }
}

TEST_F(RenameTest, ARenameWithinADirectoryKeepsTheEntrysPlace) {
  uint32_t s = entry_number(&a->names, "s.txt", a, kFile);
  rename_entry(a, "q.txt", a, "a-much-longer-name.txt");
  EXPECT_EQ(entries(a->names), (Entries{{"p.txt", p}, {"a-much-longer-name.txt", q}, {"s.txt", s}}));
  rename_entry(a, "A-MUCH-LONGER-NAME.TXT", a, "q");
  EXPECT_EQ(entries(a->names), (Entries{{"p.txt", p}, {"q", q}, {"s.txt", s}}));
}

TEST_F(RenameTest, ANameNeverMetCarriesNothing) {
  Entries before = entries(a->names);
  rename_entry(a, "unknown.txt", b, "elsewhere.txt");
  EXPECT_EQ(entries(a->names), before);
  EXPECT_EQ(live(b), (Entries{{"r.txt", r}}));
}

TEST_F(RenameTest, ADirectoryMovesWithItsInodeAndEverythingBelowIt) {
  uint32_t d1 = entry_number(&a->names, "D1", a, kDir);
  inode_node* d1_node = node_of(d1);
  uint32_t sub = entry_number(&d1_node->names, "SUB", d1_node, kDir);
  uint32_t f = entry_number(&d1_node->names, "f", d1_node, kFile);
  inode_node* sub_node = node_of(sub);
  uint32_t leaf = entry_number(&sub_node->names, "LEAF.TXT", sub_node, kFile);
  std::vector<uint32_t> slots = used_slots();

  rename_entry(a, "d1", b, "D2");
  EXPECT_EQ(node_of(d1), d1_node);
  EXPECT_STREQ(d1_node->name, "D2");
  EXPECT_EQ(d1_node->parent, b->inode);
  EXPECT_EQ(dos_path(d1), "c:\\B\\D2");
  EXPECT_EQ(dos_path(sub), "c:\\B\\D2\\SUB");
  EXPECT_EQ(used_slots(), slots);
  // Handles of the directory (made in A or in B), of its files and of what
  // lies further down.
  EXPECT_EQ(place(a, d1), "c:\\B\\D2");
  EXPECT_EQ(place(b, d1), "c:\\B\\D2");
  EXPECT_EQ(place(d1_node, f), "c:\\B\\D2\\f");
  EXPECT_EQ(place(d1_node, sub), "c:\\B\\D2\\SUB");
  EXPECT_EQ(place(sub_node, leaf), "c:\\B\\D2\\SUB\\LEAF.TXT");
  EXPECT_EQ(live(a), (Entries{{"p.txt", p}, {"q.txt", q}}));
  EXPECT_EQ(live(b), (Entries{{"r.txt", r}, {"D2", d1}}));
  EXPECT_EQ(entry_number(&b->names, "d2", b, kDir), d1);
  EXPECT_EQ(find_path("D2\\SUB", b->inode), sub_node);
  EXPECT_EQ(find_path("D1", a->inode), nullptr);

  // Show, Tree draws it under its new name and place.
  TraceCapture trace;
  print_tree();
  EXPECT_EQ(trace.lines(), (std::vector<std::string>{"\\", "+-------c", "        |-------B",
                                                     "        |       +-------D2",
                                                     "        |               +-------SUB",
                                                     "        +-------A"}));

  // Within one directory, in another letter case.
  rename_entry(b, "D2", b, "d2");
  EXPECT_STREQ(d1_node->name, "d2");
  EXPECT_EQ(dos_path(sub), "c:\\B\\d2\\SUB");
  EXPECT_EQ(used_slots(), slots);
}

TEST_F(RenameTest, ADirectoryNeverGoesBelowItself) {
  uint32_t d1 = entry_number(&a->names, "D1", a, kDir);
  inode_node* inner = node_of(entry_number(&node_of(d1)->names, "IN", node_of(d1), kDir));
  // The disk refuses such a rename; were it reported done, the tree would
  // forget the name rather than make a loop.
  rename_entry(a, "D1", inner, "D1");
  EXPECT_EQ(place(a, d1), "<stale>");
  EXPECT_EQ(node_of(inner->inode), inner);
  EXPECT_EQ(dos_path(inner->inode), "c:\\A\\D1\\IN");
}

TEST_F(RenameTest, TenThousandRenamesTakeNoSlotAndNoRoom) {
  uint32_t d = entry_number(&a->names, "DIR", a, kDir);
  std::vector<uint32_t> slots = used_slots();
  struct Step {
    inode_node* from;
    const char* old_name;
    inode_node* to;
    const char* new_name;
  };
  // Round and round: renamed within A, moved to B, renamed there, moved back.
  const Step dir_steps[] = {{a, "DIR", a, "Dir.Two"}, {a, "Dir.Two", b, "DIR"},
                            {b, "dir", b, "Dir.Two"}, {b, "DIR.TWO", a, "DIR"}};
  const Step file_steps[] = {{a, "p.txt", a, "Pee.txt"}, {a, "Pee.txt", b, "p.txt"},
                             {b, "P.TXT", b, "Pee.txt"}, {b, "Pee.txt", a, "p.txt"}};
  for (int i = 0; i < 10000; ++i) {
    const Step& s = dir_steps[i % 4];
    rename_entry(s.from, s.old_name, s.to, s.new_name);
    const Step& f = file_steps[i % 4];
    rename_entry(f.from, f.old_name, f.to, f.new_name);
    // An object moving back takes the place it left.
    ASSERT_LE(entries(a->names).size(), 3u) << i;
    ASSERT_LE(entries(b->names).size(), 3u) << i;
  }
  EXPECT_EQ(used_slots(), slots);
  EXPECT_EQ(place(a, d), "c:\\A\\DIR");
  EXPECT_EQ(place(b, d), "c:\\A\\DIR");
  EXPECT_EQ(place(a, p), "c:\\A\\p.txt");
  EXPECT_EQ(place(b, p), "c:\\A\\p.txt");
}

TEST_F(RenameTest, FilesMovedEarlierAreStillFoundAfterThousandsOfMoves) {
  // More files than the record of moves can hold at once, each moved to B
  // and removed there: what the record holds for a removed file is no
  // longer true, and makes room for later moves.
  // (Spread over pairs of subdirectories, so that no list grows long.)
  rename_entry(a, "q.txt", b, "q.txt");
  inode_node* from = nullptr;
  inode_node* to = nullptr;
  for (int i = 0; i < 7000; ++i) {
    if (i % 100 == 0) {
      std::string pair = "S" + std::to_string(i / 100);
      from = node_of(entry_number(&a->names, pair.c_str(), a, kDir));
      to = node_of(entry_number(&b->names, pair.c_str(), b, kDir));
    }
    uint32_t n = entry_number(&from->names, "t", from, kFile);
    rename_entry(from, "t", to, "t");
    ASSERT_EQ(place(from, n), dos_path(to->inode) + "\\t") << i;
    drop_entry(to, "t");
    ASSERT_EQ(place(from, n), "<stale>") << i;
  }
  rename_entry(a, "p.txt", b, "p.txt");
  EXPECT_EQ(place(a, p), "c:\\B\\p.txt");
  EXPECT_EQ(place(a, q), "c:\\B\\q.txt");  // moved first, still true, still found
}

TEST_F(RenameTest, MoreMovedFilesThanTheRecordHoldsNeverLeadElsewhere) {
  struct moved {
    inode_node* from;
    inode_node* to;
    uint32_t number;
  };
  std::vector<moved> files;
  for (int i = 0; i < 7000; ++i) {
    if (i % 100 == 0) {
      std::string pair = "S" + std::to_string(i / 100);
      files.push_back({node_of(entry_number(&a->names, pair.c_str(), a, kDir)),
                       node_of(entry_number(&b->names, pair.c_str(), b, kDir)), 0});
    } else {
      files.push_back(files.back());
    }
    std::string name = "f" + std::to_string(i);
    files.back().number = entry_number(&files.back().from->names, name.c_str(), files.back().from, kFile);
    rename_entry(files.back().from, name.c_str(), files.back().to, name.c_str());
  }
  // The first six thousand old handles find their files; past the record's
  // room an old handle is stale, never another file. New handles all work.
  for (size_t i = 0; i < files.size(); ++i) {
    std::string at = dos_path(files[i].to->inode) + "\\f" + std::to_string(i);
    std::string old_handle = place(files[i].from, files[i].number);
    if (i < 6000) {
      ASSERT_EQ(old_handle, at) << i;
    } else if (old_handle != "<stale>") {
      ASSERT_EQ(old_handle, at) << i;
    }
    ASSERT_EQ(place(files[i].to, files[i].number), at) << i;
  }
}

TEST_F(RenameTest, RemovingADirectoryFreesItsNodeInAnyLetterCase) {
  uint32_t d = entry_number(&a->names, "Old", a, kDir);
  entry_number(&node_of(d)->names, "INNER", node_of(d), kDir);
  rename_entry(a, "Old", a, "Renamed");
  std::vector<uint32_t> slots = used_slots();
  drop_entry(a, "RENAMED");
  EXPECT_EQ(node_of(d), nullptr);
  EXPECT_EQ(used_slots().size(), slots.size() - 2);
  EXPECT_EQ(live(a), (Entries{{"p.txt", p}, {"q.txt", q}}));
  EXPECT_EQ(place(a, d), "<stale>");
}

}  // namespace
