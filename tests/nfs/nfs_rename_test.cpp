// Handles across the server's renames: a moved directory and everything
// below it keep their handles, a file moved to another export is checked
// against that export, an exported directory keeps its name; and a handle
// whose object is gone answers NFSERR_STALE in every procedure that takes it.
#include <functional>
#include <string>

#include "nfs_fixture.hpp"

namespace nfs_test {
namespace {

using wire::operator+;
using wire::padded;
using wire::units;

const sattr kNoChange{SATTR_UNCHANGED, SATTR_UNCHANGED, SATTR_UNCHANGED, SATTR_UNCHANGED,
                      {SATTR_UNCHANGED, SATTR_UNCHANGED}, {SATTR_UNCHANGED, SATTR_UNCHANGED}};

class NfsRename : public NfsTest {
 protected:
  // C:\PUB holds A.TXT, SUB and D1 (with INNER.TXT and DEEP\LEAF.TXT).
  void SetUp() override {
    NfsTest::SetUp();
    drive.make_dir("c/PUB/SUB");
    drive.make_dir("c/PUB/D1/DEEP");
    drive.write_file("c/PUB/A.TXT", "aaa");
    drive.write_file("c/PUB/D1/INNER.TXT", "inner");
    drive.write_file("c/PUB/D1/DEEP/LEAF.TXT", "leaf");
  }
  void mount_pub() {
    root = mount_handle(add_export(kDriveC, "\\PUB"));
    sub = lookup(root, "SUB");
  }
  nfsstat rename(const fhandle& from, const char* old_name, const fhandle& to, const char* new_name) {
    renameargs a{{from, const_cast<char*>(old_name)}, {to, const_cast<char*>(new_name)}};
    return *run<nfsstat>(NFSPROC_RENAME, &a, req.get());
  }
  attrstat* getattr(const fhandle& h) {
    fhandle copy = h;
    return run<attrstat>(NFSPROC_GETATTR, &copy, req.get());
  }
  std::string read(const fhandle& h, nfsstat* status = nullptr) {
    readargs a{h, 0, 100, 0};
    readres* r = run<readres>(NFSPROC_READ, &a, req.get());
    if (status != nullptr) *status = r->status;
    return r->status == NFS_OK ? std::string(r->ok.data, r->ok.data_length) : "<" + std::to_string(r->status) + ">";
  }
  bytes name_args(const fhandle& dir, const std::string& name) {
    return handle_bytes(dir) + units({static_cast<uint32_t>(name.size())}) + padded(name);
  }
  test_request req;
  fhandle root, sub;
};

TEST_F(NfsRename, AMovedDirectoryAndEverythingBelowItKeepTheirHandles) {
  mount_pub();
  fhandle d1 = lookup(root, "D1");
  fhandle inner = lookup(d1, "INNER.TXT");
  fhandle deep = lookup(d1, "DEEP");
  fhandle leaf = lookup(deep, "LEAF.TXT");
  ASSERT_EQ(rename(root, "D1", sub, "D2"), NFS_OK);
  ASSERT_TRUE(drive.exists("c/PUB/SUB/D2/DEEP/LEAF.TXT"));

  attrstat* a = getattr(d1);
  ASSERT_EQ(a->status, NFS_OK);
  EXPECT_EQ(a->attributes.type, NFDIR);
  EXPECT_EQ(a->attributes.fileid, fields(d1).object_id);
  EXPECT_EQ(read(inner), "inner");
  EXPECT_EQ(read(leaf), "leaf");
  EXPECT_EQ(handle_bytes(lookup(d1, "INNER.TXT")), handle_bytes(inner));
  EXPECT_EQ(handle_bytes(lookup(deep, "LEAF.TXT")), handle_bytes(leaf));
  // Its new name leads to it, its parent is the new one.
  EXPECT_EQ(fields(lookup(sub, "D2")).object_id, fields(d1).object_id);
  EXPECT_EQ(fields(lookup(d1, "..")).object_id, fields(sub).object_id);
  readdirargs list{d1, 0, 4096};
  readdirres* r = run<readdirres>(NFSPROC_READDIR, &list, req.get());
  ASSERT_EQ(r->status, NFS_OK);
  std::vector<std::pair<std::string, uint32_t>> seen;
  for (entry* e = r->list.entries; e != nullptr; e = e->nextentry) seen.emplace_back(e->name, e->fileid);
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen[1], (std::pair<std::string, uint32_t>{"..", fields(sub).object_id}));
  // Changes through the old handles land in the new place.
  createargs c{{d1, const_cast<char*>("NEW.TXT")}, kNoChange};
  ASSERT_EQ(run<diropres>(NFSPROC_CREATE, &c, req.get())->status, NFS_OK);
  EXPECT_TRUE(drive.exists("c/PUB/SUB/D2/NEW.TXT"));
  writeargs w{leaf, 0, 0, 0, 4, const_cast<char*>("LEAF")};
  ASSERT_EQ(run<attrstat>(NFSPROC_WRITE, &w, req.get())->status, NFS_OK);
  EXPECT_EQ(drive.read_file("c/PUB/SUB/D2/DEEP/LEAF.TXT"), "LEAF");
}

TEST_F(NfsRename, AFileMovedToAnotherExportIsCheckedThere) {
  // PUB is open to every caller, PRIV to the other machine alone; both have
  // the drive node as their parent. The other machine may also use the whole
  // drive, through which it moves the file (a RENAME through two exports'
  // handles is refused: a call works within one export).
  drive.make_dir("c/PRIV");
  uint32_t pub = add_export(kDriveC, "\\PUB");
  add_export(kDriveC, "\\PRIV", {{"other", kOther, 0}});
  fhandle drive_root = mount_handle(add_export(kDriveC, "\\", {{"other", kOther, 0}}));
  fhandle file = lookup(mount_handle(pub), "A.TXT");
  memory_transport transport;
  bytes read_args = handle_bytes(file) + units({0, 100, 0});
  ASSERT_EQ(transport.call(6, read_args, kHere).status(), NFS_OK);

  bytes move = name_args(lookup(drive_root, "PUB", nullptr, kOther), "A.TXT") +
               name_args(lookup(drive_root, "PRIV", nullptr, kOther), "A.TXT");
  reply moved = transport.call(11, move, kOther);
  ASSERT_EQ(moved.status(), NFS_OK);
  ASSERT_TRUE(drive.exists("c/PRIV/A.TXT"));
  now_ms += 5000;
  // The handle this machine holds leads into an export it may not use.
  EXPECT_EQ(transport.call(6, read_args, kHere).status(), NFSERR_ACCES);
  EXPECT_EQ(transport.call(1, handle_bytes(file), kHere).status(), NFSERR_ACCES);
  // The machine that moved it reads it through the same handle.
  reply r = transport.call(6, read_args, kOther);
  ASSERT_EQ(r.status(), NFS_OK);
  EXPECT_EQ(std::string(r.results.end() - 4, r.results.end() - 1), "aaa");
}

TEST_F(NfsRename, AnExportedDirectoryKeepsItsName) {
  // The whole drive and C:\PUB\SUB are exported: neither SUB nor PUB, which
  // holds it, may be renamed, in any letter case; other directories may.
  uint32_t drive_root = add_export(kDriveC, "\\");
  add_export(kDriveC, "\\PUB\\SUB");
  fhandle top = mount_handle(drive_root);
  fhandle pub = lookup(top, "PUB");
  std::string before = drive.snapshot();
  EXPECT_EQ(rename(pub, "SUB", pub, "SUB2"), NFSERR_ACCES);
  EXPECT_EQ(rename(top, "pub", top, "PUB2"), NFSERR_ACCES);
  EXPECT_EQ(drive.snapshot(), before);
  EXPECT_EQ(rename(pub, "D1", top, "D1"), NFS_OK);
  EXPECT_TRUE(drive.exists("c/D1/INNER.TXT"));
}

// What makes a handle stale: the server forgot its entry or freed its node,
// or the disk no longer has its object where the tree says.
TEST_F(NfsRename, EveryProcedureAnswersStaleForAHandleWhoseObjectIsGone) {
  drive.make_dir("c/PUB/EMPTY");
  drive.make_dir("c/PUB/HOSTGONE");
  drive.make_dir("c/PUB/HOSTMOVED/IN");
  drive.write_file("c/PUB/HOSTMOVED/F.TXT", "f");
  drive.write_file("c/PUB/B.TXT", "b");
  drive.write_file("c/PUB/C.TXT", "c");
  drive.write_file("c/PUB/OVER.TXT", "o");
  mount_pub();
  struct gone {
    const char* what;
    fhandle h;
    bool directory;
  };
  const gone handles[] = {
      {"a file the server removed", lookup(root, "B.TXT"), false},
      {"a file a rename replaced", lookup(root, "OVER.TXT"), false},
      {"a file removed behind the server", lookup(root, "C.TXT"), false},
      {"a file renamed behind the server", lookup(root, "A.TXT"), false},
      {"a file in a directory renamed behind the server", lookup(lookup(root, "HOSTMOVED"), "F.TXT"), false},
      {"a directory the server removed", lookup(root, "EMPTY"), true},
      {"a directory removed behind the server", lookup(root, "HOSTGONE"), true},
      {"a directory renamed behind the server", lookup(root, "HOSTMOVED"), true},
      {"a directory inside one renamed behind the server", lookup(lookup(root, "HOSTMOVED"), "IN"), true},
  };
  diropargs b{root, const_cast<char*>("B.TXT")};
  ASSERT_EQ(*run<nfsstat>(NFSPROC_REMOVE, &b, req.get()), NFS_OK);
  drive.write_file("c/PUB/NEWER.TXT", "n");
  ASSERT_EQ(rename(root, "NEWER.TXT", root, "OVER.TXT"), NFS_OK);
  diropargs empty{root, const_cast<char*>("EMPTY")};
  ASSERT_EQ(*run<nfsstat>(NFSPROC_RMDIR, &empty, req.get()), NFS_OK);
  ASSERT_EQ(::unlink(drive.host("c/PUB/C.TXT").c_str()), 0);
  ASSERT_EQ(::rename(drive.host("c/PUB/A.TXT").c_str(), drive.host("c/PUB/A2.TXT").c_str()), 0);
  ASSERT_EQ(::rmdir(drive.host("c/PUB/HOSTGONE").c_str()), 0);
  ASSERT_EQ(::rename(drive.host("c/PUB/HOSTMOVED").c_str(), drive.host("c/PUB/ELSEWHERE").c_str()), 0);

  using call = std::function<nfsstat(const fhandle&)>;
  struct procedure {
    const char* name;
    bool on_files;
    call run;
  };
  char new_name[] = "X.TXT";
  const procedure procedures[] = {
      {"GETATTR", true, [&](const fhandle& h) { return getattr(h)->status; }},
      {"SETATTR", true, [&](const fhandle& h) {
         sattrargs s{h, kNoChange};
         s.attributes.mtime = {981173106, 0};
         return run<attrstat>(NFSPROC_SETATTR, &s, req.get())->status;
       }},
      {"READ", true, [&](const fhandle& h) { nfsstat st; read(h, &st); return st; }},
      {"WRITE", true, [&](const fhandle& h) {
         writeargs w{h, 0, 0, 0, 1, const_cast<char*>("x")};
         return run<attrstat>(NFSPROC_WRITE, &w, req.get())->status;
       }},
      {"READLINK", true, [&](const fhandle& h) {
         fhandle copy = h;
         return run<readlinkres>(NFSPROC_READLINK, &copy, req.get())->status;
       }},
      {"LOOKUP", false, [&](const fhandle& h) { nfsstat st; lookup(h, "X.TXT", &st); return st; }},
      {"READDIR", false, [&](const fhandle& h) {
         now_ms += 10000;
         readdirargs a{h, 0, 4096};
         return run<readdirres>(NFSPROC_READDIR, &a, req.get())->status;
       }},
      {"CREATE", false, [&](const fhandle& h) {
         createargs c{{h, new_name}, kNoChange};
         return run<diropres>(NFSPROC_CREATE, &c, req.get())->status;
       }},
      {"MKDIR", false, [&](const fhandle& h) {
         createargs c{{h, new_name}, kNoChange};
         return run<diropres>(NFSPROC_MKDIR, &c, req.get())->status;
       }},
      {"REMOVE", false, [&](const fhandle& h) {
         diropargs d{h, new_name};
         return *run<nfsstat>(NFSPROC_REMOVE, &d, req.get());
       }},
      {"RMDIR", false, [&](const fhandle& h) {
         diropargs d{h, new_name};
         return *run<nfsstat>(NFSPROC_RMDIR, &d, req.get());
       }},
      {"RENAME from it", false, [&](const fhandle& h) { return rename(h, "X.TXT", root, "Y.TXT"); }},
      {"RENAME into it", false, [&](const fhandle& h) { return rename(root, "A2.TXT", h, "Y.TXT"); }},
      {"STATFS", false, [&](const fhandle& h) {
         fhandle copy = h;
         return run<statfsres>(NFSPROC_STATFS, &copy, req.get())->status;
       }},
  };
  std::string before = drive.snapshot();
  for (const gone& g : handles) {
    for (const procedure& p : procedures) {
      if (p.on_files && !g.directory) {
        EXPECT_EQ(p.run(g.h), NFSERR_STALE) << p.name << " of " << g.what;
      } else if (g.directory) {
        EXPECT_EQ(p.run(g.h), NFSERR_STALE) << p.name << " through " << g.what;
      }
    }
  }
  EXPECT_EQ(drive.snapshot(), before);

  // A name a live directory lacks is still missing, not stale.
  nfsstat status;
  lookup(root, "NOPE", &status);
  EXPECT_EQ(status, NFSERR_NOENT);
  diropargs nope{root, const_cast<char*>("NOPE")};
  EXPECT_EQ(*run<nfsstat>(NFSPROC_REMOVE, &nope, req.get()), NFSERR_NOENT);
  EXPECT_EQ(*run<nfsstat>(NFSPROC_RMDIR, &nope, req.get()), NFSERR_NOENT);
  EXPECT_EQ(rename(root, "NOPE", root, "X.TXT"), NFSERR_NOENT);
}

}  // namespace
}  // namespace nfs_test
