// Listing, remove, rename, make and remove directory, and drive status, with
// the inode tree kept in step with the disk.
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "common/memory.hpp"
#include "dosfs_fixture.hpp"
#include "platform/dos/aliases.hpp"

namespace {

// Runs the directory operations and checks after each that the disk and the server's inode tree
// tell the same story. Tests prepare files through host paths, look up nodes and numbers, call an
// operation, and then compare a disk snapshot or host file with the entry lists. Many take numbers
// or list a directory first, because an entry must be in the tree before its survival or loss can
// be seen. Refused calls are held to a stricter rule: disk and entries must be as they were. The
// constant here asks for a writable mode and leaves owner, group and size alone.
const sattr kWritable{0644, SATTR_UNCHANGED, SATTR_UNCHANGED, SATTR_UNCHANGED, {0, 0}, {0, 0}};

// The helpers return sorted maps and sets, so comparisons do not depend on the order in which the
// host hands out directory entries.
class DirectoryOps : public DosfsTest {
 protected:
  // The live entries of a directory's list, name to number.
  std::map<std::string, uint32_t> entries(inode_node* dir) {
    std::map<std::string, uint32_t> out;
    // The list is packed bytes: a name with its closing zero, then a four-byte number with the low
    // byte first, repeated until 0xFF stands where a name would start. For example, "a", 0, 0x40,
    // 0x1F, 0, 0 is the name "a" with number 8000. Neither mark can be mistaken for a real name,
    // since the name check refuses both bytes.
    const uint8_t* p = dir->names.bytes;
    while (*p != 0xFF) {
      std::string name(reinterpret_cast<const char*>(p));
      p += name.size() + 1;
      // The top byte is widened to unsigned before the shift, because a value of 128 or more moved
      // up 24 bits would not fit a signed int.
      uint32_t n = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
      p += 4;
      // An entry whose name begins with byte 1 is a forgotten one. It still takes up its space, so
      // the pointer has to step over its name and number before it is skipped.
      if (name[0] != '\x01') out[name] = n;
    }
    return out;
  }
  // This rereads the directory from disk and updates the node's list, so some tests call it for
  // that effect alone. Looking at the list without a new listing is what entries() is for.
  std::set<std::string> listed(inode_node* dir) {
    EXPECT_EQ(list_directory(dir->inode), 0);
    std::set<std::string> out;
    for (const auto& [name, n] : entries(dir)) out.insert(name);
    return out;
  }
  void read_only(const std::string& relative) { ::chmod(drive.host(relative).c_str(), 0444); }
  // FN2FP as a string.
  static std::string path_of(uint32_t inode) {
    // The returned text belongs to the caller, who must release it with local_free once it is
    // copied. Null, meaning no path, becomes a visible marker that equals no real path.
    char* text = FN2FP(inode);
    std::string out = text != nullptr ? text : "<none>";
    if (text != nullptr) local_free(text);
    return out;
  }
};

TEST_F(DirectoryOps, HiddenAndSystemEntriesFollowTheSearchMask) {
  drive.write_file("c/plain.txt", "");
  drive.write_file("c/hidden.txt", "");
  drive.write_file("c/system.txt", "");
  drive.make_dir("c/sub");
  // The values are the archive bit 0x20 plus hidden 0x02 or system 0x04. The attributes live in
  // extended attributes of the host file, so the test is skipped where the host cannot keep them.
  if (!drive.set_dos_attrib("c/hidden.txt", "0x22") || !drive.set_dos_attrib("c/system.txt", "0x24")) {
    GTEST_SKIP() << "this file system keeps no user.* extended attributes";
  }
  using S = std::set<std::string>;
  // A hidden or system entry appears when its own bit is in the mask: 0x12 is directory plus
  // hidden, so system.txt stays out. Plain files are listed with each of these masks.
  const std::pair<uint16_t, S> rows[] = {
      {0x12, S{"plain.txt", "hidden.txt", "sub"}},  // the start value
      {0x10, S{"plain.txt", "sub"}},
      {0x14, S{"plain.txt", "system.txt", "sub"}},
      {0x16, S{"plain.txt", "hidden.txt", "system.txt", "sub"}},
  };
  for (const auto& [mask, expected] : rows) {
    // The mask is a global, not part of the node, so it applies to whichever directory is listed
    // next.
    dir_search_attributes = mask;
    EXPECT_EQ(listed(c), expected) << mask;
  }
}

TEST_F(DirectoryOps, ALargeDirectoryIsListedWhole) {
  // The last two lists are past 64 KB: 4 000 names of 8.3 form, 400 of 200
  // characters.
  struct row {
    const char* dir;
    int names;
    const char* format;
  };
  // 196 letters and 4 digits make 200 characters. The string needs a variable of its own because
  // the row keeps just a pointer to its text. With a closing zero and a four-byte number, 400 such
  // entries take 400 * 205 = 82,000 bytes, and the 4,000 short names take 4,000 * 17 = 68,000.
  const std::string long_format = std::string(196, 'n') + "%04d";
  const row rows[] = {{"big", 200, "a_long_file_name_%03d.txt"},
                      {"many", 4000, "F%07d.TXT"},
                      {"longer", 400, long_format.c_str()}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.dir);
    drive.make_dir(std::string("c/") + r.dir);
    for (int i = 0; i < r.names; ++i) {
      char name[256];
      std::snprintf(name, sizeof name, r.format, i);
      drive.write_file(std::string("c/") + r.dir + "/" + name, "");
    }
    inode_node* big = subdir(c, r.dir);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(listed(big).size(), static_cast<size_t>(r.names));
    // The second listing must find each name in the old list and reuse its number, or handles
    // already given out would stop matching their files.
    std::map<std::string, uint32_t> first = entries(big);
    EXPECT_EQ(listed(big).size(), static_cast<size_t>(r.names));
    EXPECT_EQ(entries(big), first);  // numbers kept
  }
}

TEST_F(DirectoryOps, RelistingKeepsNumbersAcrossCaseAndRenumbersRenames) {
  drive.write_file("c/FILE.TXT", "");
  drive.write_file("c/FOO.TXT", "");
  drive.make_dir("c/SUB");
  // The names need numbers before the host renames them; without this first listing there would be
  // nothing to compare.
  listed(c);
  auto before = entries(c);
  ::rename(drive.host("c/FILE.TXT").c_str(), drive.host("c/file.txt").c_str());
  ::rename(drive.host("c/FOO.TXT").c_str(), drive.host("c/BAR.TXT").c_str());
  ::rename(drive.host("c/SUB").c_str(), drive.host("c/sub").c_str());
  EXPECT_EQ(listed(c), (std::set<std::string>{"file.txt", "BAR.TXT", "sub"}));
  auto after = entries(c);
  // A name that differs in letter case alone is the same DOS file and keeps its number. BAR.TXT
  // matches no old entry, so it counts as a new file although the host merely renamed one.
  EXPECT_EQ(after["file.txt"], before["FILE.TXT"]);
  EXPECT_EQ(after["sub"], before["SUB"]);
  EXPECT_NE(after["BAR.TXT"], before["FOO.TXT"]);
  EXPECT_GE(after["BAR.TXT"], FIRST_FILE_NUMBER);
  EXPECT_EQ(entry_name(c, before["FOO.TXT"]), nullptr);  // its handles are stale now
}

TEST_F(DirectoryOps, ADirectoryRemovedBehindTheServerListsEmpty) {
  drive.make_dir("c/gone");
  drive.write_file("c/gone/a.txt", "");
  inode_node* gone = subdir(c, "gone");
  ASSERT_NE(gone, nullptr);
  EXPECT_EQ(listed(gone).size(), 1u);
  ::unlink(drive.host("c/gone/a.txt").c_str());
  ::rmdir(drive.host("c/gone").c_str());
  // A directory missing from the disk is no error for a listing: the call succeeds, the old entry
  // is dropped, and the end mark is the first byte.
  EXPECT_EQ(list_directory(gone->inode), 0);
  EXPECT_EQ(gone->names.bytes[0], 0xFF);
}

TEST_F(DirectoryOps, ListingRefusesNumbersWithoutANode) {
  // NFSERR_EXIST is how a listing reports failure here; running out of memory gives the same
  // answer.
  for (uint32_t inode : {0u, 7999u, 8000u, 16001u}) {
    EXPECT_EQ(list_directory(inode), NFSERR_EXIST) << inode;
  }
}

TEST_F(DirectoryOps, RemoveFilesAsDosAllows) {
  drive.write_file("c/a.txt", "");
  drive.write_file("c/ro.txt", "");
  read_only("c/ro.txt");
  drive.make_dir("c/sub");
  // Taking the number first puts the file into the tree, so there is an entry for the removal to
  // forget.
  uint32_t a = number(c, "a.txt");
  EXPECT_EQ(file_remove(object_in(c, "a.txt")), NFS_OK);
  EXPECT_FALSE(drive.exists("c/a.txt"));
  EXPECT_EQ(entries(c).count("a.txt"), 0u);  // forgotten
  EXPECT_NE(entry_name(c, a), nullptr);      // by number still, until the next listing
  EXPECT_EQ(file_remove(object_in(c, "ro.txt")), NFSERR_ACCES);
  EXPECT_TRUE(drive.exists("c/ro.txt"));
  // A directory is refused here and has to go through remove_directory. A null name stands for the
  // directory node itself and finds no file to remove.
  EXPECT_EQ(file_remove(object_in(c, "sub")), NFSERR_ACCES);
  EXPECT_EQ(file_remove(object_in(c, "missing")), NFSERR_NOENT);
  EXPECT_EQ(file_remove(object_in(c, nullptr)), NFSERR_NOENT);
}

TEST_F(DirectoryOps, RenameReplacesAnExistingTarget) {
  drive.write_file("c/a.txt", "new");
  drive.write_file("c/b.txt", "old");
  read_only("c/b.txt");
  // This enters a.txt into the tree, so the later count of 0 shows that the rename took the old
  // name out.
  number(c, "a.txt");
  // The target is spelled in other letters than on the disk, and still the existing b.txt is the
  // file that gets replaced.
  EXPECT_EQ(file_rename(object_in(c, "a.txt"), object_in(c, "B.TXT")), NFS_OK);
  EXPECT_FALSE(drive.exists("c/a.txt"));
  EXPECT_EQ(drive.read_file("c/b.txt"), "new");
  EXPECT_EQ(entries(c).count("a.txt"), 0u);
  // The read-only target is gone with its attribute: b.txt is a.txt now.
  struct ::stat st;
  ASSERT_EQ(::stat(drive.host("c/b.txt").c_str(), &st), 0);
  EXPECT_NE(st.st_mode & 0200, 0u);
}

// The renamed file keeps the read-only attribute it had, whatever stood at
// the new name; a writable file stays writable.
TEST_F(DirectoryOps, RenameKeepsTheReadOnlyAttributeOfTheFile) {
  // The comma runs make_dir first, since subdir can find the directory only once it exists.
  inode_node* sub = (drive.make_dir("c/sub"), subdir(c, "sub"));
  ASSERT_NE(sub, nullptr);
  enum target_kind { NONE, WRITABLE, READ_ONLY };
  struct row {
    bool from_read_only;
    inode_node* to_dir;
    const char* to;  // host name below c/ or c/sub/
    target_kind target;
  };
  const row rows[] = {
      {true, sub, "moved.txt", NONE},      {true, c, "other.txt", WRITABLE},
      {true, c, "other.txt", READ_ONLY},   {true, c, "F.TXT", NONE},  // same file, other case
      {false, c, "other.txt", READ_ONLY},  {false, sub, "moved.txt", NONE},
  };
  for (const row& r : rows) {
    std::string to_host = std::string(r.to_dir == sub ? "c/sub/" : "c/") + r.to;
    SCOPED_TRACE(to_host + (r.from_read_only ? " from read-only" : " from writable"));
    // Each row starts with a fresh f.txt, and the file that results is made writable and deleted
    // at the end, so no attribute leaks into the next row.
    drive.write_file("c/f.txt", "data");
    if (r.from_read_only) read_only("c/f.txt");
    if (r.target != NONE) {
      drive.write_file(to_host, "old");
      if (r.target == READ_ONLY) read_only(to_host);
    }
    ASSERT_EQ(file_rename(object_in(c, "f.txt"), object_in(r.to_dir, r.to)), NFS_OK);
    struct ::stat st;
    ASSERT_EQ(::stat(drive.host(to_host).c_str(), &st), 0);
    // The expected attribute depends on the source alone. A read-only target replaced by a
    // writable file must leave a writable file, and the reverse holds too.
    EXPECT_EQ((st.st_mode & 0222) == 0, r.from_read_only);
    EXPECT_EQ(drive.read_file(to_host), "data");
    ::chmod(drive.host(to_host).c_str(), 0644);
    ::unlink(drive.host(to_host).c_str());
  }
}

// Read literally, RENAME deletes the target first: a rename that then fails
// loses the target, and a rename to the same name in other letters deletes
// the file itself. Here the target stays, and the file is renamed.
TEST_F(DirectoryOps, RenameNeverLosesTheTargetForNothing) {
  drive.write_file("c/target.txt", "precious");
  read_only("c/target.txt");
  drive.make_dir("c/dir");
  struct row {
    const char* from;
    const char* to;
    nfsstat status;
  };
  const row rows[] = {
      {"missing.txt", "target.txt", NFSERR_NOENT},
      {"dir", "target.txt", NFSERR_ACCES},
  };
  for (const auto& r : rows) {
    // The snapshot is taken anew for each row, so a target that was deleted or lost its attribute
    // shows up against the refusal that caused it.
    std::string before = drive.snapshot();
    EXPECT_EQ(file_rename(object_in(c, r.from), object_in(c, r.to)), r.status) << r.from;
    EXPECT_EQ(drive.snapshot(), before) << r.from;  // read-only attribute included
  }
  drive.write_file("c/file.txt", "kept");
  EXPECT_EQ(file_rename(object_in(c, "file.txt"), object_in(c, "FILE.TXT")), NFS_OK);
  EXPECT_EQ(drive.read_file("c/FILE.TXT"), "kept");
  EXPECT_FALSE(drive.exists("c/file.txt"));
  // Renaming a file to exactly its own name succeeds and must leave the contents alone.
  EXPECT_EQ(file_rename(object_in(c, "FILE.TXT"), object_in(c, "FILE.TXT")), NFS_OK);
  EXPECT_EQ(drive.read_file("c/FILE.TXT"), "kept");
}

// The disk's rename and the tree's agree: the renamed file is read and
// written through the handle it had.
TEST_F(DirectoryOps, ARenamedFileIsReachedThroughItsOldHandle) {
  drive.make_dir("c/sub");
  inode_node* sub = subdir(c, "sub");
  ASSERT_NE(sub, nullptr);
  struct row {
    const char* name;  // in c
    inode_node* to;
    const char* new_name;
    const char* now_at;
  };
  // The rows form a chain, each starting from the name the one before left behind: a new name,
  // then a change of letter case, then a move to another directory. Their order matters.
  const row rows[] = {
      {"a.txt", c, "b.txt", "c/b.txt"},
      {"b.txt", c, "B.TXT", "c/B.TXT"},
      {"B.TXT", sub, "moved.txt", "c/sub/moved.txt"},
  };
  drive.write_file("c/a.txt", "contents");
  // The handle is made once, before any rename, and is not renewed. It can keep working only if
  // the file's number survives each step and still leads to the current name.
  fhandle h = handle_of(c, "a.txt");
  for (const row& r : rows) {
    SCOPED_TRACE(r.now_at);
    ASSERT_EQ(file_rename(object_in(c, r.name), object_in(r.to, r.new_name)), NFS_OK);
    EXPECT_EQ(drive.read_file(r.now_at), "contents");
    fattr a{};
    uint8_t buffer[16] = {};
    // The buffer has room for 16 bytes, but the result is the count really read, the 8 bytes of
    // "contents".
    ASSERT_EQ(read_through(h, sizeof buffer, 0, buffer, &a), 8);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 8), "contents");
    EXPECT_EQ(a.fileid, fhandle_read(h).object_id);
  }
  fattr a{};
  // Three bytes written at offset 0 replace the start and leave the rest, which shows that the old
  // handle also writes to the moved file without truncating it.
  EXPECT_EQ(write_through(h, 3, 0, reinterpret_cast<const uint8_t*>("CON"), &a), NFS_OK);
  EXPECT_EQ(drive.read_file("c/sub/moved.txt"), "CONtents");
}

TEST_F(DirectoryOps, ARefusedRenameChangesNoEntry) {
  drive.write_file("c/file.txt", "f");
  drive.make_dir("c/dir");
  drive.make_dir("c/dir/inner");
  number(c, "file.txt");
  inode_node* dir = subdir(c, "dir");
  ASSERT_NE(dir, nullptr);
  inode_node* inner = subdir(dir, "inner");
  ASSERT_NE(inner, nullptr);
  auto before = entries(c);
  struct row {
    const char* from;
    inode_node* to;
    const char* to_name;
  };
  // The third row would hang a directory below its own child and cut both off from the root. The
  // rows ask just for some failure, not a particular code.
  const row rows[] = {
      {"dir", c, "file.txt"},     // a directory onto a file
      {"file.txt", c, "dir"},     // a file onto a directory
      {"dir", inner, "dir"},      // a directory into itself
      {"missing", c, "file.txt"}, // nothing of that name
  };
  for (const row& r : rows) {
    EXPECT_NE(file_rename(object_in(c, r.from), object_in(r.to, r.to_name)), NFS_OK) << r.from << " " << r.to_name;
    EXPECT_EQ(entries(c), before) << r.from << " " << r.to_name;
    // The path is rebuilt from the tree, so it would change if "dir" had been given a new name or
    // parent there despite the refusal.
    EXPECT_EQ(path_of(inner->inode), "c:\\dir\\inner");
  }
}

TEST_F(DirectoryOps, RemovingARenamedDirectoryFreesItsNodeInAnyLetterCase) {
  drive.make_dir("c/old/deeper");
  inode_node* old = subdir(c, "old");
  ASSERT_NE(old, nullptr);
  // Numbers are saved before the removals because the nodes themselves are freed; afterwards the
  // test asks by number and leaves the old pointers alone.
  uint32_t old_inode = old->inode;
  uint32_t deeper = number(old, "deeper");
  ASSERT_EQ(file_rename(object_in(c, "old"), object_in(c, "Renamed")), NFS_OK);
  // A rename has to carry the node along. A second node for the same directory would leave the
  // first one, and "deeper" below it, behind.
  EXPECT_EQ(subdir(c, "renamed"), old);  // the same node, no new slot
  ASSERT_EQ(remove_directory(object_in(old, "DEEPER")), NFS_OK);
  EXPECT_EQ(node_of(deeper), nullptr);
  ASSERT_EQ(remove_directory(object_in(c, "RENAMED")), NFS_OK);
  EXPECT_EQ(node_of(old_inode), nullptr);
  EXPECT_EQ(entries(c).size(), 0u);
}

TEST_F(DirectoryOps, MakeAndRemoveDirectories) {
  EXPECT_EQ(make_directory(object_in(c, "New")), NFS_OK);
  EXPECT_TRUE(drive.exists("c/New"));
  // DOS names ignore letter case, so "NEW" collides with "New" even on a host that would allow
  // both.
  EXPECT_EQ(make_directory(object_in(c, "NEW")), NFSERR_EXIST);
  EXPECT_EQ(make_directory(object_in(c, "x\\y")), NFSERR_NOENT);
  inode_node* made = subdir(c, "New");
  ASSERT_NE(made, nullptr);
  uint32_t made_inode = made->inode;
  EXPECT_EQ(remove_directory(object_in(c, "New")), NFS_OK);
  EXPECT_FALSE(drive.exists("c/New"));
  EXPECT_EQ(node_of(made_inode), nullptr);  // its handle is stale now
  EXPECT_EQ(entries(c).count("New"), 0u);
}

TEST_F(DirectoryOps, RemovingANonEmptyDirectoryChangesNothing) {
  drive.make_dir("c/full/inner");
  drive.write_file("c/full/a.txt", "");
  inode_node* full = subdir(c, "full");
  ASSERT_NE(full, nullptr);
  uint32_t full_inode = full->inode;
  inode_node* inner = subdir(full, "inner");
  ASSERT_NE(inner, nullptr);
  uint32_t inner_inode = inner->inode;
  // Listing the directory enters a.txt next to "inner", so the later comparison covers a file and
  // a subdirectory.
  listed(full);
  auto c_list = entries(c);
  auto full_list = entries(full);
  std::string before = drive.snapshot();
  EXPECT_EQ(remove_directory(object_in(c, "full")), NFSERR_NOTEMPTY);
  EXPECT_EQ(drive.snapshot(), before);
  // The same node pointers must come back. Freeing the tree's nodes before the disk has agreed to
  // the removal would make the handles of a directory that still exists stale.
  EXPECT_EQ(node_of(full_inode), full);
  EXPECT_EQ(node_of(inner_inode), inner);
  EXPECT_EQ(entries(c), c_list);
  EXPECT_EQ(entries(full), full_list);
  EXPECT_EQ(remove_directory(object_in(c, "missing")), NFSERR_NOENT);
}

// "..", "." and "" at a drive's root lead nowhere outside the drive.
TEST_F(DirectoryOps, DotNamesAtTheDriveRootReachNothingOutside) {
  drive.write_file("outside/secret.txt", "secret");
  drive.write_file("c/a.txt", "a");
  // Size 0 is what a client sends to create or empty a file, so a name that slipped through could
  // do visible damage.
  const sattr writable{0644, SATTR_UNCHANGED, SATTR_UNCHANGED, 0, {0, 0}, {0, 0}};
  std::string before = drive.snapshot();
  for (const char* name : {"..", "."}) {
    fattr a{};
    EXPECT_EQ(attributes_of(object_in(c, name), &a), NFSERR_NOENT) << name;
    EXPECT_EQ(set_attributes(object_in(c, name), &writable, &a), NFSERR_NOENT) << name;
  }
  // The empty name joins the changing calls alone, because for a query it stands for the root and
  // succeeds, as the end of the test shows.
  for (const char* name : {"..", ".", ""}) {
    fattr a{};
    EXPECT_NE(file_create(object_in(c, name), &writable, &a), NFS_OK) << name;
    EXPECT_NE(file_remove(object_in(c, name)), NFS_OK) << name;
    EXPECT_NE(file_rename(object_in(c, name), object_in(c, "x.txt")), NFS_OK) << name;
    EXPECT_NE(file_rename(object_in(c, "a.txt"), object_in(c, name)), NFS_OK) << name;
    EXPECT_NE(make_directory(object_in(c, name)), NFS_OK) << name;
    EXPECT_NE(remove_directory(object_in(c, name)), NFS_OK) << name;
    EXPECT_EQ(drive.snapshot(), before) << name;
  }
  // "" names the root itself, which is inside the drive.
  fattr root{};
  EXPECT_EQ(attributes_of(object_in(c, ""), &root), NFS_OK);
  EXPECT_EQ(root.type, NFDIR);
}

TEST_F(DirectoryOps, LinksOffTheDriveAreNeitherListedNorRead) {
  drive.write_file("outside/secret.txt", "secret");
  drive.write_file("c/plain.txt", "plain");
  // A relative link is resolved from the directory that holds it, so "../outside" leaves c for its
  // neighbour. The three links cover a file, a directory and an absolute path.
  ASSERT_EQ(::symlink("../outside/secret.txt", drive.host("c/to_file").c_str()), 0);
  ASSERT_EQ(::symlink("../outside", drive.host("c/to_dir").c_str()), 0);
  ASSERT_EQ(::symlink(drive.host("outside/secret.txt").c_str(), drive.host("c/absolute").c_str()), 0);
  // Hidden and system entries are let in as well, so a link missing from the list was not merely
  // filtered out by the mask.
  dir_search_attributes = 0x16;
  EXPECT_EQ(listed(c), (std::set<std::string>{"plain.txt"}));
  std::string before = drive.snapshot();
  for (const char* name : {"to_file", "to_dir", "absolute"}) {
    fattr a{};
    EXPECT_EQ(attributes_of(object_in(c, name), &a), NFSERR_NOENT) << name;
    // A handle made up for the name reads and writes nothing.
    uint32_t made_up = entry_number(&c->names, name, c, 0100000);
    fhandle h = fhandle_make(fhandle_fields{c->inode, made_up, 0, 0});
    uint8_t buf[16];
    EXPECT_EQ(read_through(h, sizeof buf, 0, buf, &a), -1) << name;
    EXPECT_NE(write_through(h, 1, 0, buf, &a), NFS_OK) << name;
    EXPECT_NE(file_create(object_in(c, name), &kWritable, &a), NFS_OK) << name;
    EXPECT_NE(file_remove(object_in(c, name)), NFS_OK) << name;
    EXPECT_NE(remove_directory(object_in(c, name)), NFS_OK) << name;
    EXPECT_EQ(drive.snapshot(), before) << name;
  }
  // Entering the name with a directory mode gives it a node, as if the link had been taken for a
  // directory. Listing or creating through that node must still not follow the link.
  inode_node* through = node_of(entry_number(&c->names, "to_dir", c, 040777));
  ASSERT_NE(through, nullptr);
  EXPECT_EQ(list_directory(through->inode), 0);
  EXPECT_EQ(through->names.bytes[0], 0xFF);  // nothing listed behind the link
  EXPECT_NE(make_directory(object_in(through, "new")), NFS_OK);
  EXPECT_EQ(drive.snapshot(), before);
}

TEST_F(DirectoryOps, AListingThatRunsOutOfMemoryLeavesTheOldList) {
  drive.make_dir("c/big");
  inode_node* big = subdir(c, "big");
  ASSERT_NE(big, nullptr);
  drive.write_file("c/big/first.txt", "");
  // This first listing provides the old list that has to survive the failed one.
  listed(big);
  auto old_list = entries(big);
  // Enough names that the scratch buffer must grow past any earlier listing.
  for (int i = 0; i < 400; ++i) {
    // The 400 names come to about 39 KB in the packed list form.
    drive.write_file("c/big/" + std::string(90, 'n') + std::to_string(i), "");
  }
  // The path texts (FN2FP's and the pattern's) take no memory; every
  // allocation fails.
  uint32_t before = memory_allocations_attempted();
  memory_fail_allocations(0, 0xFFFFFFFFu);
  nfsstat result = list_directory(big->inode);
  // Failures are switched off right after the call, since the last check lists the directory again
  // and needs memory. That listing finds the 400 new names and first.txt, 401 in all.
  memory_fail_none();
  EXPECT_GT(memory_allocations_attempted(), before);  // it got as far as the scratch buffer
  EXPECT_EQ(result, NFSERR_EXIST);
  EXPECT_EQ(entries(big), old_list);
  EXPECT_EQ(listed(big).size(), 401u);
}

// Without a name a directory is queried through its path and a trailing
// separator; an empty name in a directory reaches that directory, and no
// change goes through it.
TEST_F(DirectoryOps, AnEmptyNameChangesNothing) {
  drive.make_dir("c/sub/inner");
  drive.write_file("c/sub/a.txt", "a");
  inode_node* sub = subdir(c, "sub");
  ASSERT_NE(sub, nullptr);
  // A null name and an empty one both stand for the directory itself when queried; the calls below
  // use the empty one to try to change it.
  fattr own = attributes(sub, nullptr);
  EXPECT_EQ(own.type, NFDIR);
  EXPECT_EQ(own.fileid, sub->inode);
  std::string before = drive.snapshot();
  fattr a{};
  EXPECT_NE(file_create(object_in(sub, ""), &kWritable, &a), NFS_OK);
  EXPECT_NE(file_remove(object_in(sub, "")), NFS_OK);
  EXPECT_NE(file_rename(object_in(sub, ""), object_in(c, "moved")), NFS_OK);
  EXPECT_NE(file_rename(object_in(sub, "a.txt"), object_in(sub, "")), NFS_OK);
  EXPECT_NE(make_directory(object_in(sub, "")), NFS_OK);
  EXPECT_NE(remove_directory(object_in(sub, "")), NFS_OK);
  EXPECT_EQ(drive.snapshot(), before);
  // The failed removal must not have freed the directory's node either.
  EXPECT_EQ(node_of(sub->inode), sub);
}

// A DOS device name is no file of the drive: it cannot be looked up,
// created, made a directory or renamed to, whatever its letter case and
// extension, and a host file of that name is not listed.
TEST_F(DirectoryOps, DeviceNamesAreNoFilesOfTheDrive) {
  drive.write_file("c/a.txt", "a");
  drive.write_file("c/con.txt", "a host file of a device name");
  inode_node* sub = (drive.make_dir("c/sub"), subdir(c, "sub"));
  ASSERT_NE(sub, nullptr);
  for (const char* name : {"nul", "NUL", "con.txt", "aux.c", "Com1", "LPT3.DOC", "clock$"}) {
    SCOPED_TRACE(name);
    std::string before = drive.snapshot();
    fattr a{};
    // DOS finds its devices in any directory, so the names are refused in the root and in a
    // subdirectory alike. Rename is tried with a valid source, which leaves the device name as the
    // reason for the refusal.
    for (inode_node* dir : {c, sub}) {
      EXPECT_EQ(attributes_of(object_in(dir, name), &a), NFSERR_ACCES);
      EXPECT_EQ(file_create(object_in(dir, name), &kWritable, &a), NFSERR_ACCES);
      EXPECT_EQ(make_directory(object_in(dir, name)), NFSERR_ACCES);
      EXPECT_EQ(file_rename(object_in(c, "a.txt"), object_in(dir, name)), NFSERR_ACCES);
    }
    EXPECT_EQ(drive.snapshot(), before);
  }
  // The host file of a device name is reached under its alias.
  std::string alias = dos::shown_names({"con.txt"})[0];
  // The file appears under the alias in place of con.txt, and its size, checked next, shows that
  // the alias leads to that very file.
  EXPECT_EQ(listed(c), (std::set<std::string>{"a.txt", alias, "sub"}));
  fattr a{};
  EXPECT_EQ(attributes_of(object_in(c, alias.c_str()), &a), NFS_OK);
  EXPECT_EQ(a.size, std::strlen("a host file of a device name"));
}

TEST_F(DirectoryOps, DiskStatusInKilobyteBlocks) {
  struct statvfs fs;
  ASSERT_EQ(::statvfs(drive.c().c_str(), &fs), 0);
  // The block count is widened to 64 bits before it is multiplied, so large disks do not overflow
  // where the host's fields are narrower.
  uint64_t total = static_cast<uint64_t>(fs.f_blocks) * fs.f_frsize;
  uint64_t avail = static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize;
  statfsokres info{};
  // Drives are numbered from A: as 1, so C: is 3 and E: is 5.
  ASSERT_EQ(disk_status(&info, 3), NFS_OK);
  EXPECT_EQ(info.bsize, 1024u);
  EXPECT_EQ(info.bfree, info.bavail);
  // One cluster is 64 * 512 = 32,768 bytes, or 32 blocks of 1 KB, so the largest size DOS can
  // report is 65,535 * 32 = 2,097,120 blocks.
  if (total >= 65535ull * 32768 && avail >= 65535ull * 32768) {
    // 65535 clusters of 64 sectors of 512 bytes.
    EXPECT_EQ(info.blocks, 2097120u);
    EXPECT_EQ(info.bfree, 2097120u);
  } else {
    EXPECT_EQ(info.blocks, total / 32768 * 32);
  }
  EXPECT_EQ(disk_status(&info, 5), NFSERR_NODEV);  // E: is no drive
}

}  // namespace
