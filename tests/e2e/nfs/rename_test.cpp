// Renames as clients make them, through raw NFS calls: every kind keeps the
// handle the client holds (GETATTR, READ and WRITE through it reach the
// file's data), what a rename replaces goes stale, as does a file renamed
// behind the server's back; renaming a directory back and forth takes no
// directory slot. (The capture of the run, see capture.cpp, shows no reply
// status outside RFC 1094's list.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "clients.hpp"
#include "nfs2.hpp"
#include "mounted_suite.hpp"
#include "server.hpp"

namespace e2e {
namespace {

class NfsRenames : public MountedSuite {
 protected:
  void SetUp() override {
    MountedSuite::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    sub_ = handle_of(root_, "SUB");
  }
  // A new file in dir holding text; its handle.
  std::string made(const std::string& dir, const std::string& name, const std::string& text) {
    Result c = nfs_.create(dir, name);
    EXPECT_EQ(c.status, NFS_OK) << name;
    EXPECT_EQ(nfs_.write(c.handle, 0, text).status, NFS_OK) << name;
    return c.handle;
  }
  std::string sub_;
};

TEST_F(NfsRenames, EveryKindOfRenameKeepsTheHandleTheClientHolds) {
  std::string file = made(root_, "R.TXT", "0123456789");
  uint32_t fileid = nfs_.getattr(file).attr.fileid;
  std::string target = made(sub_, "TARGET.TXT", "replaced");
  struct step {
    const char* what;
    bool from_sub, to_sub;
    const char* from;
    const char* to;
    const char* host_path;  // where the file is afterwards, below C:
  };
  const step steps[] = {
      {"within its directory", false, false, "R.TXT", "R2.TXT", "/R2.TXT"},
      {"to another letter case", false, false, "R2.TXT", "r2.txt", "/r2.txt"},
      {"onto itself", false, false, "r2.txt", "r2.txt", "/r2.txt"},
      {"into another directory", false, true, "r2.txt", "MOVED.TXT", "/SUB/MOVED.TXT"},
      {"onto an existing file", true, true, "MOVED.TXT", "TARGET.TXT", "/SUB/TARGET.TXT"},
      {"back, in other letters", true, false, "target.txt", "Back.Txt", "/Back.Txt"},
  };
  char mark = 'a';
  for (const step& s : steps) {
    SCOPED_TRACE(s.what);
    ASSERT_EQ(nfs_.rename(s.from_sub ? sub_ : root_, s.from, s.to_sub ? sub_ : root_, s.to), NFS_OK);
    Result a = nfs_.getattr(file);
    ASSERT_EQ(a.status, NFS_OK);
    EXPECT_EQ(a.attr.fileid, fileid);
    EXPECT_EQ(a.attr.size, 10u);
    // WRITE through the old handle lands in the file where it is now.
    ASSERT_EQ(nfs_.write(file, 0, std::string(1, mark)).status, NFS_OK);
    std::string expected = std::string(1, mark++) + "123456789";
    EXPECT_EQ(nfs_.read(file, 0, 100).data, expected);
    EXPECT_EQ(read_file(server->drive_c + s.host_path), expected);
    // The new name leads to the same file.
    EXPECT_EQ(nfs_.lookup(s.to_sub ? sub_ : root_, s.to).attr.fileid, fileid);
  }
  // The file the rename replaced is gone, and its handle says so.
  EXPECT_EQ(nfs_.getattr(target).status, NFSERR_STALE);
  EXPECT_EQ(nfs_.read(target, 0, 100).status, NFSERR_STALE);
  EXPECT_EQ(nfs_.write(target, 0, "x").status, NFSERR_STALE);
  EXPECT_EQ(nfs_.remove(root_, "Back.Txt"), NFS_OK);
  EXPECT_EQ(nfs_.getattr(file).status, NFSERR_STALE);
}

TEST_F(NfsRenames, AMovedDirectoryKeepsItsHandleAndThoseBelowIt) {
  Result d1 = nfs_.mkdir(root_, "D1");
  ASSERT_EQ(d1.status, NFS_OK);
  std::string inner = made(d1.handle, "F.TXT", "inside");
  Result deep = nfs_.mkdir(d1.handle, "DEEP");
  ASSERT_EQ(deep.status, NFS_OK);
  std::string leaf = made(deep.handle, "LEAF.TXT", "leaf");

  ASSERT_EQ(nfs_.rename(root_, "D1", sub_, "D2"), NFS_OK);
  EXPECT_EQ(nfs_.getattr(d1.handle).attr.fileid, d1.attr.fileid);
  EXPECT_EQ(nfs_.read(inner, 0, 100).data, "inside");
  EXPECT_EQ(nfs_.read(leaf, 0, 100).data, "leaf");
  EXPECT_EQ(nfs_.lookup(d1.handle, "F.TXT").attr.fileid, nfs_.getattr(inner).attr.fileid);
  std::vector<std::string> names;
  ASSERT_TRUE(nfs_.list_all(d1.handle, 4096, &names));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".", "..", "DEEP", "F.TXT"}));
  EXPECT_EQ(nfs_.lookup(d1.handle, "..").attr.fileid, nfs_.getattr(sub_).attr.fileid);
  ASSERT_EQ(nfs_.write(leaf, 4, "!").status, NFS_OK);
  EXPECT_EQ(read_file(server->drive_c + "/SUB/D2/DEEP/LEAF.TXT"), "leaf!");

  EXPECT_EQ(nfs_.remove(deep.handle, "LEAF.TXT"), NFS_OK);
  EXPECT_EQ(nfs_.rmdir(d1.handle, "deep"), NFS_OK);
  EXPECT_EQ(nfs_.remove(d1.handle, "F.TXT"), NFS_OK);
  EXPECT_EQ(nfs_.rmdir(sub_, "d2"), NFS_OK);
  EXPECT_EQ(nfs_.getattr(d1.handle).status, NFSERR_STALE);
}

// The workflows of a client's users: a removed file still open (the client
// renames it to a hidden name and removes it at the last close), and an
// editor's save (the new text written beside, then renamed over the old).
TEST_F(NfsRenames, AnOpenRemovedFileAndAnEditorsSave) {
  std::string open_file = made(root_, "T.TXT", "still readable");
  ASSERT_EQ(nfs_.rename(root_, "T.TXT", root_, ".nfs000000000001"), NFS_OK);
  EXPECT_EQ(nfs_.read(open_file, 0, 100).data, "still readable");
  EXPECT_EQ(nfs_.lookup(root_, "T.TXT").status, NFSERR_NOENT);
  EXPECT_EQ(nfs_.remove(root_, ".nfs000000000001"), NFS_OK);
  EXPECT_EQ(nfs_.read(open_file, 0, 100).status, NFSERR_STALE);

  std::string old_text = made(root_, "EDIT.TXT", "old text");
  std::string new_text = made(root_, "EDIT.TXT.NEW", "new text");
  ASSERT_EQ(nfs_.rename(root_, "EDIT.TXT.NEW", root_, "EDIT.TXT"), NFS_OK);
  EXPECT_EQ(nfs_.read(new_text, 0, 100).data, "new text");
  EXPECT_EQ(nfs_.lookup(root_, "EDIT.TXT").handle, new_text);
  EXPECT_EQ(nfs_.getattr(old_text).status, NFSERR_STALE);
  EXPECT_EQ(nfs_.remove(root_, "EDIT.TXT"), NFS_OK);
}

TEST_F(NfsRenames, AFileRenamedOnTheHostIsStaleThroughItsOldHandle) {
  std::string file = made(root_, "HOST.TXT", "host");
  ASSERT_EQ(std::rename((server->drive_c + "/HOST.TXT").c_str(), (server->drive_c + "/HOST2.TXT").c_str()), 0);
  EXPECT_EQ(nfs_.getattr(file).status, NFSERR_STALE);
  EXPECT_EQ(nfs_.read(file, 0, 100).status, NFSERR_STALE);
  EXPECT_EQ(nfs_.write(file, 0, "x").status, NFSERR_STALE);
  EXPECT_EQ(nfs_.read(handle_of(root_, "HOST2.TXT"), 0, 100).data, "host");
  // Another file put in the old place under the same name is another
  // object: the old handle stays stale, and a new LOOKUP reaches it.
  ASSERT_TRUE(write_file(server->drive_c + "/HOST.TXT", "another"));
  EXPECT_EQ(nfs_.read(file, 0, 100).status, NFSERR_STALE);
  EXPECT_EQ(nfs_.write(file, 0, "x").status, NFSERR_STALE);
  EXPECT_EQ(nfs_.read(handle_of(root_, "HOST.TXT"), 0, 100).data, "another");
  EXPECT_EQ(nfs_.remove(root_, "HOST.TXT"), NFS_OK);
  EXPECT_EQ(nfs_.remove(root_, "HOST2.TXT"), NFS_OK);
}

TEST_F(NfsRenames, RenamingADirectoryBackAndForthTakesNoDirectorySlot) {
  ASSERT_EQ(nfs_.mkdir(root_, "PING").status, NFS_OK);
  for (int i = 0; i < 4100; ++i) {
    ASSERT_EQ(nfs_.rename(root_, "PING", root_, "PONG"), NFS_OK) << i;
    ASSERT_EQ(nfs_.lookup(root_, "PONG").status, NFS_OK) << i;
    ASSERT_EQ(nfs_.rename(root_, "PONG", root_, "PING"), NFS_OK) << i;
    ASSERT_EQ(nfs_.lookup(root_, "PING").status, NFS_OK) << i;
  }
  // Directories not met before still get their numbers.
  Result made_now = nfs_.mkdir(root_, "AFTER");
  ASSERT_EQ(made_now.status, NFS_OK);
  EXPECT_LT(made_now.attr.fileid, 8000u);
  EXPECT_EQ(nfs_.lookup(root_, "BIG").status, NFS_OK);
  EXPECT_EQ(nfs_.rmdir(root_, "AFTER"), NFS_OK);
  EXPECT_EQ(nfs_.rmdir(root_, "ping"), NFS_OK);
}

}  // namespace
}  // namespace e2e
