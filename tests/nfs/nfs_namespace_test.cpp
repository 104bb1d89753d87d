// CREATE, REMOVE, RENAME, MKDIR, RMDIR, LINK, SYMLINK and STATFS: the handles
// they accept and make, the read-only flag, and what they change on disk.
#include <functional>
#include <string>

#include "nfs_fixture.hpp"

namespace nfs_test {
namespace {

// Runs the procedures that change a directory, and LINK, SYMLINK and STATFS, against exports on a
// temporary drive, and compares the status returned with what the drive holds afterwards. SetUp
// mounts an export and gets further handles by LOOKUP, so the tests start from handles the server
// made and bend copies of them into read-only or stale ones. The helpers build the argument record
// and pass it to run, which makes the access check before the procedure. Refusals are mostly tried
// before the call that succeeds, because that call changes the names they rely on.
class NfsNamespace : public NfsTest {
 protected:
  void SetUp() override {
    NfsTest::SetUp();
    drive.make_dir("c/PUB");
    drive.make_dir("c/PUB/SUB");
    drive.write_file("c/PUB/A.TXT", "aaa");
    root = mount_handle(add_export(kDriveC, "\\PUB"));
    sub = lookup(root, "SUB");
    file = lookup(root, "A.TXT");
  }
  // The flag travels in the handle itself, so the copy names the same directory as the original
  // while the export and the drive stay as they were.
  static fhandle read_only(const fhandle& h) {
    return with(h, [](fhandle_fields& f) { f.read_only = 1; });
  }
  // A refusal comes back in the one static diropres that run keeps, which mkdir and lookup share,
  // so read the result before making another call.
  diropres* create(const fhandle& dir, const char* name, sattr s = kNoChange) {
    createargs a{{dir, const_cast<char*>(name)}, s};
    return run<diropres>(NFSPROC_CREATE, &a, req.get());
  }
  diropres* mkdir(const fhandle& dir, const char* name) {
    createargs a{{dir, const_cast<char*>(name)}, kNoChange};
    return run<diropres>(NFSPROC_MKDIR, &a, req.get());
  }
  nfsstat remove(const fhandle& dir, const char* name) {
    diropargs a{dir, const_cast<char*>(name)};
    return *run<nfsstat>(NFSPROC_REMOVE, &a, req.get());
  }
  nfsstat rmdir(const fhandle& dir, const char* name) {
    diropargs a{dir, const_cast<char*>(name)};
    return *run<nfsstat>(NFSPROC_RMDIR, &a, req.get());
  }
  nfsstat rename(const fhandle& from, const char* old_name, const fhandle& to, const char* new_name) {
    renameargs a{{from, const_cast<char*>(old_name)}, {to, const_cast<char*>(new_name)}};
    return *run<nfsstat>(NFSPROC_RENAME, &a, req.get());
  }
  test_request req;
  fhandle root, sub, file;
};

TEST_F(NfsNamespace, CreateMakesAFileAndAHandleLikeTheDirectorys) {
  diropres* r = create(read_only(root), "NEW.TXT");
  EXPECT_EQ(r->status, NFSERR_ROFS);
  EXPECT_TRUE(trace.contains("write: read only filesystem"));
  EXPECT_FALSE(drive.exists("c/PUB/NEW.TXT"));

  r = create(sub, "NEW.TXT");
  ASSERT_EQ(r->status, NFS_OK);
  EXPECT_TRUE(drive.exists("c/PUB/SUB/NEW.TXT"));
  fhandle_fields f = fields(r->ok.file);
  // The new handle is tied to its place: dir_inode is the object_id of the directory it was made
  // in, and export_parent comes down unchanged from the mount handle.
  EXPECT_EQ(f.dir_inode, fields(sub).object_id);
  EXPECT_EQ(f.object_id, r->ok.attributes.fileid);
  EXPECT_EQ(f.export_parent, fields(root).export_parent);
  EXPECT_EQ(f.read_only, 0);
  EXPECT_EQ(r->ok.attributes.uid, 500u);
  // CREATE and LOOKUP must give the same 32 bytes for one file, or a client would take them for
  // two files.
  EXPECT_EQ(handle_bytes(lookup(sub, "NEW.TXT")), handle_bytes(r->ok.file));
}

TEST_F(NfsNamespace, CreateRefusals) {
  struct row {
    fhandle dir;
    const char* name;
    nfsstat want;
  };
  // The first handle is sound but names a file, which gives NOENT. The last keeps root's object
  // and claims another directory inode, which gives STALE.
  const row rows[] = {
      {file, "X.TXT", NFSERR_NOENT},  // a file's handle as the directory
      {root, "BAD*.TXT", NFSERR_NOENT},
      {with(root, [](fhandle_fields& f) { f.dir_inode = 8000; }), "X.TXT", NFSERR_STALE},
  };
  std::string before = drive.snapshot();
  for (const row& r : rows) EXPECT_EQ(create(r.dir, r.name)->status, r.want) << r.name;
  EXPECT_EQ(drive.snapshot(), before);
}

TEST_F(NfsNamespace, MkdirAndRmdir) {
  EXPECT_EQ(mkdir(read_only(root), "NEWDIR")->status, NFSERR_ROFS);
  EXPECT_EQ(mkdir(file, "NEWDIR")->status, NFSERR_NOENT);
  diropres* r = mkdir(root, "NEWDIR");
  ASSERT_EQ(r->status, NFS_OK);
  EXPECT_EQ(r->ok.attributes.type, NFDIR);
  fhandle_fields f = fields(r->ok.file);
  EXPECT_EQ(f.dir_inode, fields(root).object_id);
  // The new directory must have a node in the inode tree, since later calls with its handle find
  // it by this number. The last check of the test expects the node gone.
  EXPECT_NE(node_of(f.object_id), nullptr);
  EXPECT_EQ(f.export_parent, fields(root).export_parent);
  EXPECT_EQ(r->ok.attributes.uid, 500u);

  EXPECT_EQ(rmdir(read_only(root), "NEWDIR"), NFSERR_ROFS);
  // Both the inode number and the host's file id are altered; with the number alone changed, the
  // handle would still carry the identity of the real directory.
  EXPECT_EQ(rmdir(with(root, [](fhandle_fields& x) {
                  x.object_id = 7003;
                  x.identity.file_id += 1;
                }),
                  "NEWDIR"),
            NFSERR_STALE);
  EXPECT_TRUE(drive.exists("c/PUB/NEWDIR"));
  EXPECT_EQ(rmdir(root, "NEWDIR"), NFS_OK);
  EXPECT_FALSE(drive.exists("c/PUB/NEWDIR"));
  // f is a copy of the handle's fields, so the number can still be looked up after the directory
  // and the result record have gone.
  EXPECT_EQ(node_of(f.object_id), nullptr);
}

TEST_F(NfsNamespace, Remove) {
  EXPECT_EQ(remove(read_only(root), "A.TXT"), NFSERR_ROFS);
  EXPECT_EQ(remove(file, "A.TXT"), NFSERR_NOENT);
  EXPECT_TRUE(drive.exists("c/PUB/A.TXT"));
  EXPECT_EQ(remove(root, "A.TXT"), NFS_OK);
  EXPECT_FALSE(drive.exists("c/PUB/A.TXT"));
}

// A directory's list follows what it holds: names made and removed again,
// ever new and as long as names go, leave it as small as it was, though no
// listing comes between.
TEST_F(NfsNamespace, EverNewNamesMadeAndRemovedLeaveTheListBounded) {
  // Both pairs are reduced to a name going in and a status coming out, so that files and
  // directories go through the same loop.
  struct cycle {
    const char* what;
    std::function<nfsstat(const char*)> make, unmake;
  };
  const cycle cycles[] = {
      {"CREATE, REMOVE", [this](const char* n) { return create(sub, n)->status; },
       [this](const char* n) { return remove(sub, n); }},
      {"MKDIR, RMDIR", [this](const char* n) { return mkdir(sub, n)->status; },
       [this](const char* n) { return rmdir(sub, n); }},
  };
  // The node is fetched once and read after thousands of changes, so the test relies on sub's node
  // staying where it is.
  const inode_node* dir = node_of(fields(sub).object_id);
  for (const cycle& c : cycles) {
    SCOPED_TRACE(c.what);
    for (int i = 0; i < 3000; ++i) {
      // The number makes each name new and the tail makes it 251 to 254 bytes long, just under the
      // 255 a name may have. Kept, 3000 of them would take over 750,000 bytes, far beyond the
      // bounds below.
      std::string name = std::to_string(i) + std::string(250, 'n');
      ASSERT_EQ(c.make(name.c_str()), NFS_OK) << i;
      ASSERT_EQ(c.unmake(name.c_str()), NFS_OK) << i;
    }
    EXPECT_LT(entry_count(dir), 64u);
    // The entry count alone would miss storage that grew and was never given back, so the capacity
    // of the names and of the slots is bounded as well.
    EXPECT_LT(dir->names.capacity, 16u * 1024);
    EXPECT_LT(dir->names.book->slot_capacity, 128u);
  }
}

TEST_F(NfsNamespace, RenameChecksBothDirectories) {
  std::string before = drive.snapshot();
  // Only the target directory is read-only: nothing changes.
  EXPECT_EQ(rename(root, "A.TXT", read_only(sub), "B.TXT"), NFSERR_ROFS);
  EXPECT_EQ(rename(read_only(root), "A.TXT", sub, "B.TXT"), NFSERR_ROFS);
  // A file's handle is refused on either side, and the snapshot below shows that no half of a
  // rename was carried out.
  EXPECT_EQ(rename(file, "A.TXT", sub, "B.TXT"), NFSERR_NOENT);
  EXPECT_EQ(rename(root, "A.TXT", file, "B.TXT"), NFSERR_NOENT);
  EXPECT_EQ(drive.snapshot(), before);

  EXPECT_EQ(rename(root, "A.TXT", sub, "B.TXT"), NFS_OK);
  EXPECT_FALSE(drive.exists("c/PUB/A.TXT"));
  EXPECT_EQ(drive.read_file("c/PUB/SUB/B.TXT"), "aaa");
}

TEST_F(NfsNamespace, LinkAndSymlinkAreAlwaysRefused) {
  linkargs l{file, {root, const_cast<char*>("L.TXT")}};
  symlinkargs s{{root, const_cast<char*>("S")}, const_cast<char*>("A.TXT"), kNoChange};
  trace_nfs = 1;
  EXPECT_EQ(*run<nfsstat>(NFSPROC_LINK, &l, req.get()), NFSERR_NOSPC);
  EXPECT_EQ(*run<nfsstat>(NFSPROC_SYMLINK, &s, req.get()), NFSERR_NOSPC);
  EXPECT_TRUE(trace.contains("nfs   >>>  link"));
  EXPECT_TRUE(trace.contains("nfs   >>>  symbolic link"));
  EXPECT_FALSE(drive.exists("c/PUB/L.TXT"));
}

TEST_F(NfsNamespace, Statfs) {
  statfsres* r = run<statfsres>(NFSPROC_STATFS, &root, req.get());
  ASSERT_EQ(r->status, NFS_OK);
  EXPECT_EQ(r->info.tsize, 8192u);  // the service's transfer size
  max_transfer_size = 7884;         // a socket library with smaller datagrams
  // The second result is not kept: r is read again below, which works because STATFS fills the
  // same record on each call.
  ASSERT_EQ(run<statfsres>(NFSPROC_STATFS, &root, req.get())->status, NFS_OK);
  EXPECT_EQ(r->info.tsize, 7884u);
  EXPECT_EQ(r->info.bsize, 1024u);
  EXPECT_GT(r->info.blocks, 0u);
  EXPECT_LE(r->info.bfree, r->info.blocks);
  EXPECT_EQ(r->info.bavail, r->info.bfree);
  // STATFS answers STALE to a file's handle, where CREATE, MKDIR, REMOVE and RENAME answer NOENT.
  EXPECT_EQ(run<statfsres>(NFSPROC_STATFS, &file, req.get())->status, NFSERR_STALE);
  fhandle stale = with(root, [](fhandle_fields& f) { f.dir_inode = 8000; });
  EXPECT_EQ(run<statfsres>(NFSPROC_STATFS, &stale, req.get())->status, NFSERR_STALE);
}

TEST_F(NfsNamespace, TraceLines) {
  trace_nfs = 1;
  // Each call needs the one before it: T.TXT is made, renamed to U.TXT and removed under that
  // name, and D is made before it is removed.
  create(sub, "T.TXT");
  rename(sub, "T.TXT", sub, "U.TXT");
  remove(sub, "U.TXT");
  mkdir(sub, "D");
  rmdir(sub, "D");
  // The texts are matched to the space. The create line shows the path below the export,
  // SUB/T.TXT, and the others only the bare names.
  for (const char* line : {"nfs   >>> create: SUB/T.TXT", "nfs   >>>  rename: T.TXT to U.TXT",
                           "nfs   >>>  remove: U.TXT", "nfs   >>>  make directory: D",
                           "nfs   >>>  remove directory: D"}) {
    EXPECT_TRUE(trace.contains(line)) << line;
  }
}

}  // namespace
}  // namespace nfs_test

namespace nfs_test {
namespace {

// Neither export is a whole drive, so ".." at joe leads to USERS, which also holds ANN and is not
// exported. At empty, ".." is joe itself and stays inside the export.
class NfsDotNames : public NfsTest {
 protected:
  void SetUp() override {
    NfsTest::SetUp();
    drive.make_dir("c/USERS");
    drive.make_dir("c/USERS/JOE");
    drive.make_dir("c/USERS/JOE/EMPTY");
    drive.make_dir("c/USERS/ANN");
    drive.make_dir("c/TMP");
    joe = mount_handle(add_export(kDriveC, "\\USERS\\JOE"));
    tmp = mount_handle(add_export(kDriveC, "\\TMP"));
    empty = lookup(joe, "EMPTY");
  }
  test_request req;
  fhandle joe, tmp, empty;
};

// "." and ".." name the directory itself and its parent, which at an
// export's root lies outside the export: no change may name them.
TEST_F(NfsDotNames, NoChangeNamesDotOrDotDot) {
  std::string before = drive.snapshot();
  for (const char* dot : {".", ".."}) {
    // The two directories separate the cases: ".." is refused at empty too, so the rule is about
    // the name and not only about leaving the export.
    for (const fhandle& dir : {joe, empty}) {
      renameargs out{{dir, const_cast<char*>(dot)}, {tmp, const_cast<char*>("STOLEN")}};
      // Only success is ruled out here and below; which error a procedure picks is left open.
      EXPECT_NE(*run<nfsstat>(NFSPROC_RENAME, &out, req.get()), NFS_OK) << dot;
      renameargs in{{tmp, const_cast<char*>("X")}, {dir, const_cast<char*>(dot)}};
      EXPECT_NE(*run<nfsstat>(NFSPROC_RENAME, &in, req.get()), NFS_OK) << dot;
      diropargs d{dir, const_cast<char*>(dot)};
      EXPECT_NE(*run<nfsstat>(NFSPROC_RMDIR, &d, req.get()), NFS_OK) << dot;
      EXPECT_NE(*run<nfsstat>(NFSPROC_REMOVE, &d, req.get()), NFS_OK) << dot;
      // One argument record serves both CREATE and MKDIR, and its all-ones attributes ask for no
      // change.
      createargs c{d, {SATTR_UNCHANGED, SATTR_UNCHANGED, SATTR_UNCHANGED, SATTR_UNCHANGED,
                       {SATTR_UNCHANGED, SATTR_UNCHANGED}, {SATTR_UNCHANGED, SATTR_UNCHANGED}}};
      EXPECT_NE(run<diropres>(NFSPROC_CREATE, &c, req.get())->status, NFS_OK) << dot;
      EXPECT_NE(run<diropres>(NFSPROC_MKDIR, &c, req.get())->status, NFS_OK) << dot;
    }
  }
  EXPECT_EQ(drive.snapshot(), before);
}

}  // namespace
}  // namespace nfs_test
