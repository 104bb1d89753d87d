// GETATTR, SETATTR, LOOKUP and READLINK: the handle checks, the directory
// size rule, the credential rule, "." and ".." at an export's root, and the
// mount service's attribute fetch.
#include <string>

#include "nfs_fixture.hpp"

namespace nfs_test {
namespace {

// Fixture for the attribute calls: USERS on drive C is exported and holds a directory JOE and a
// five-byte file NOTE.TXT. Each test starts from root, the mounted handle of USERS, and reaches
// the other objects through lookup, so the handles under test are ones the server itself made.
class NfsAttr : public NfsTest {
 protected:
  void SetUp() override {
    NfsTest::SetUp();
    drive.make_dir("c/USERS");
    drive.make_dir("c/USERS/JOE");
    drive.write_file("c/USERS/NOTE.TXT", "hello");
    root = mount_handle(add_export(kDriveC, "\\USERS"));
  }
  // h is taken by value, so the call's argument points at a copy that lives until run returns.
  attrstat* getattr(fhandle h, svc_request* request) { return run<attrstat>(NFSPROC_GETATTR, &h, request); }
  fhandle root;
};

TEST_F(NfsAttr, GetattrOfAFileReportsTheCallerAsOwner) {
  fhandle note = lookup(root, "NOTE.TXT");
  // The ids are 16-bit and signed here but 32-bit in the reply: -2 is sign-extended to 0xFFFFFFFE.
  // Without Unix credentials the ids given are ignored and the owner is 0.
  struct row {
    int16_t uid, gid;
    bool unix_cred;
    uint32_t want_uid, want_gid;
  };
  for (row r : {row{500, 100, true, 500, 100}, row{-2, -2, true, 0xFFFFFFFE, 0xFFFFFFFE},
                row{500, 100, false, 0, 0}}) {
    test_request req(r.uid, r.gid, r.unix_cred);
    attrstat* a = getattr(note, req.get());
    ASSERT_EQ(a->status, NFS_OK);
    EXPECT_EQ(a->attributes.type, NFREG);
    EXPECT_EQ(a->attributes.size, 5u);
    EXPECT_EQ(a->attributes.fileid, fields(note).object_id);
    EXPECT_EQ(a->attributes.uid, r.want_uid);
    EXPECT_EQ(a->attributes.gid, r.want_gid);
  }
}

TEST_F(NfsAttr, DirectorySizeFollowsItsList) {
  test_request req;
  fhandle joe = lookup(root, "JOE");
  attrstat* empty = getattr(joe, req.get());
  ASSERT_EQ(empty->status, NFS_OK);
  EXPECT_EQ(empty->attributes.type, NFDIR);
  EXPECT_EQ(empty->attributes.size, 2048u);

  // The files are put straight on the host drive, so list_directory has to read them into JOE's
  // list before GETATTR can count them. The 36000 expected works out at 300 for each of the 120
  // files.
  for (int i = 0; i < 120; ++i) drive.write_file("c/USERS/JOE/F" + std::to_string(i), "");
  ASSERT_EQ(list_directory(fields(joe).object_id), 0);
  EXPECT_EQ(getattr(joe, req.get())->attributes.size, 36000u);
}

TEST_F(NfsAttr, GetattrOfAWholeDriveExport) {
  fhandle c = mount_handle(add_export(kDriveC, "\\"));
  // A drive's node sits directly under the virtual root, whose inode is 0, so that is the
  // dir_inode of a handle to the whole drive.
  EXPECT_EQ(fields(c).dir_inode, 0u);
  test_request req;
  attrstat* a = getattr(c, req.get());
  ASSERT_EQ(a->status, NFS_OK);
  EXPECT_EQ(a->attributes.type, NFDIR);
  EXPECT_EQ(a->attributes.fileid, fields(c).object_id);
}

TEST_F(NfsAttr, StaleHandles) {
  fhandle note = lookup(root, "NOTE.TXT");
  // Each handle differs from a good one in a single field, so the refusal can be put down to that
  // field alone.
  const fhandle stale[] = {
      with(root, [](fhandle_fields& f) { f.dir_inode = 8000; }),
      with(root, [](fhandle_fields& f) { f.dir_inode = 7000; }),  // a free slot
      with(note, [](fhandle_fields& f) { f.object_id = 99999; }), // not in the list
  };
  test_request req;
  for (const fhandle& h : stale) {
    EXPECT_EQ(getattr(h, req.get())->status, NFSERR_STALE);
    // No attribute is to change, so the status can come only from the check of the handle.
    sattrargs s{h, {SATTR_UNCHANGED, SATTR_UNCHANGED, SATTR_UNCHANGED, SATTR_UNCHANGED,
                    {SATTR_UNCHANGED, SATTR_UNCHANGED}, {SATTR_UNCHANGED, SATTR_UNCHANGED}}};
    EXPECT_EQ(run<attrstat>(NFSPROC_SETATTR, &s, req.get())->status, NFSERR_STALE);
  }
}

// A read-only handle changes nothing; a stale one, read-only or not, is
// refused by the access check before SETATTR runs.
TEST_F(NfsAttr, SetattrRefusesReadOnlyAndStaleHandlesAndCutsAFile) {
  test_request req;
  sattr none{SATTR_UNCHANGED, SATTR_UNCHANGED, SATTR_UNCHANGED, SATTR_UNCHANGED,
             {SATTR_UNCHANGED, SATTR_UNCHANGED}, {SATTR_UNCHANGED, SATTR_UNCHANGED}};
  // The handle alone brings NFSERR_ROFS: the request asks for no change at all.
  sattrargs read_only{with(root, [](fhandle_fields& f) { f.read_only = 1; }), none};
  EXPECT_EQ(run<attrstat>(NFSPROC_SETATTR, &read_only, req.get())->status, NFSERR_ROFS);
  // With both faults in one handle the answer is NFSERR_STALE, which shows that staleness is
  // decided before read_only.
  sattrargs stale_ro{with(root, [](fhandle_fields& f) { f.dir_inode = 8000; f.read_only = 1; }),
                     none};
  EXPECT_EQ(run<attrstat>(NFSPROC_SETATTR, &stale_ro, req.get())->status, NFSERR_STALE);

  fhandle note = lookup(root, "NOTE.TXT");
  sattrargs cut{note, none};
  // Size 2 keeps the first two of the five bytes of "hello", leaving "he" on the drive.
  cut.attributes.size = 2;
  cut.attributes.mode = 0644;
  attrstat* a = run<attrstat>(NFSPROC_SETATTR, &cut, req.get());
  ASSERT_EQ(a->status, NFS_OK);
  EXPECT_EQ(a->attributes.size, 2u);
  EXPECT_EQ(a->attributes.uid, 500u);
  EXPECT_EQ(drive.read_file("c/USERS/NOTE.TXT"), "he");
}

TEST_F(NfsAttr, DotAndDotDotStayInsideTheExport) {
  fhandle joe = lookup(root, "JOE");
  // At the root both give the root's own handle.
  EXPECT_EQ(handle_bytes(lookup(root, "..")), handle_bytes(root));
  EXPECT_EQ(handle_bytes(lookup(root, ".")), handle_bytes(root));
  // One level below, ".." is the root and "." the directory itself.
  EXPECT_EQ(handle_bytes(lookup(joe, "..")), handle_bytes(root));
  EXPECT_EQ(handle_bytes(lookup(joe, ".")), handle_bytes(joe));
  // A handle whose dir_inode was altered cannot step above the root either.
  fhandle altered = with(root, [](fhandle_fields& f) { f.dir_inode = 0; });
  EXPECT_EQ(fields(lookup(altered, "..")).object_id, fields(root).object_id);
}

TEST_F(NfsAttr, LookupCopiesExportParentAndReadOnly) {
  // The same directory as root, but with read_only set in the handle. The export is read-write, so
  // the 1 expected below comes from the handle passed in.
  fhandle ro = mount_handle(fields(root).object_id, 1);
  for (const char* name : {".", "..", "JOE", "NOTE.TXT"}) {
    fhandle_fields f = fields(lookup(ro, name));
    EXPECT_EQ(f.read_only, 1) << name;
    EXPECT_EQ(f.export_parent, fields(root).export_parent) << name;
  }
  // The lower-case name finds NOTE.TXT, as DOS names ignore case. A file's handle holds its
  // directory's inode in dir_inode and a number from FIRST_FILE_NUMBER up in object_id.
  fhandle_fields note = fields(lookup(root, "note.txt"));
  EXPECT_EQ(note.dir_inode, fields(root).object_id);
  EXPECT_GE(note.object_id, FIRST_FILE_NUMBER);
}

TEST_F(NfsAttr, LookupFailures) {
  struct row {
    fhandle dir;
    const char* name;
    nfsstat want;
  };
  fhandle note = lookup(root, "NOTE.TXT");
  // A bad or absent name gives NFSERR_NOENT, a bad directory handle NFSERR_STALE. JOE does exist,
  // so the last row fails by its handle and not by its name.
  const row rows[] = {
      {root, "A:B", NFSERR_NOENT},
      {root, "MISSING.TXT", NFSERR_NOENT},
      {note, "X", NFSERR_STALE},  // a file's handle as the directory
      {with(root, [](fhandle_fields& f) { f.dir_inode = 8000; }), "JOE", NFSERR_STALE},
  };
  for (const row& r : rows) {
    // Starts as NFS_OK, a value no row expects, so a lookup that left it unset would fail the
    // test.
    nfsstat status = NFS_OK;
    lookup(r.dir, r.name, &status);
    EXPECT_EQ(status, r.want) << r.name;
  }
}

TEST_F(NfsAttr, LookupTracesWhenAsked) {
  trace_nfs = 1;
  lookup(root, "JOE");
  EXPECT_TRUE(trace.contains("nfs   >>>  look up file: JOE in directory inode: " +
                             std::to_string(fields(root).object_id)));
}

TEST_F(NfsAttr, ReadlinkIsRefused) {
  test_request req;
  fhandle note = lookup(root, "NOTE.TXT");
  EXPECT_EQ(run<readlinkres>(NFSPROC_READLINK, &note, req.get())->status, NFSERR_PERM);
  // The stale handle gets NFSERR_STALE instead of NFSERR_PERM, so the handle is checked before
  // READLINK is refused.
  fhandle stale = with(note, [](fhandle_fields& f) { f.dir_inode = 9000; });
  EXPECT_EQ(run<readlinkres>(NFSPROC_READLINK, &stale, req.get())->status, NFSERR_STALE);
}

TEST_F(NfsAttr, MountFetchNeedsNoRequest) {
  trace_nfs = 1;
  // Called directly with the export list and a handle: there is no svc_request, hence no
  // credentials or source address to draw on.
  EXPECT_EQ(nfs_fetch_attributes(export_list, root), NFS_OK);
  EXPECT_TRUE(trace.contains("nfs   >>>  getattr: name=USERS, size="));
  // Both the object number and the file id in the identity are altered, so neither still matches
  // USERS.
  fhandle stale = with(root, [](fhandle_fields& f) {
    f.object_id = 7001;
    f.identity.file_id += 1;
  });
  EXPECT_EQ(nfs_fetch_attributes(export_list, stale), NFSERR_STALE);
}

}  // namespace
}  // namespace nfs_test
