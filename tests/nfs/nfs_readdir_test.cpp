// READDIR: "." and "..", cookies, the byte budget, the reply area, the
// repeat window and the changes that end it, and what a listing reads of the
// disk: the changes alone of a directory listed before, a large one a slice
// at a time.
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "nfs_fixture.hpp"
#include "platform/dos/dos.hpp"

namespace nfs_test {
namespace {

// Drives nfsproc_readdir directly, without a transport, against directories that the fixture keeps
// on a test drive. The fixture's readdir copies one reply into a listing, and page_through repeats
// it, handing the last cookie back until eof. Files made through drive reach the disk without the
// server noticing, while nfsproc calls are changes it knows of; that difference shows whether a
// reply came from a stored result or from the disk. Time is the shared counter now_ms, which the
// tests advance by hand, so a test that needs a fresh listing must first move it by five seconds
// or more.
struct listed {
  uint32_t fileid;
  std::string name;
  uint32_t cookie;
};

struct listing {
  nfsstat status;
  std::vector<listed> entries;
  bool eof;
};

// The format must take exactly one int. A result longer than 31 characters would be cut; the
// longest name made here has 12.
std::string numbered(const char* format, int i) {
  char buf[32];
  std::snprintf(buf, sizeof buf, format, i);
  return buf;
}

class NfsReaddir : public NfsTest {
 protected:
  void SetUp() override {
    NfsTest::SetUp();
    drive.make_dir("c/PUB");
    drive.make_dir("c/PUB/SUB");
    root = mount_handle(add_export(kDriveC, "\\PUB"));
    sub = lookup(root, "SUB");
  }
  listing readdir(const fhandle& dir, uint32_t cookie, uint32_t count) {
    readdirargs a{dir, cookie, count};
    readdirres* r = run<readdirres>(NFSPROC_READDIR, &a, req.get());
    listing out{r->status, {}, r->list.eof != 0};
    if (r->status == NFS_OK) {
      for (entry* e = r->list.entries; e != nullptr; e = e->nextentry) {
        out.entries.push_back({e->fileid, e->name, e->cookie});
      }
    }
    return out;
  }
  // Every name of a directory, paging through it with the given count.
  std::vector<std::string> page_through(const fhandle& dir, uint32_t count, int* calls = nullptr) {
    std::vector<std::string> names;
    uint32_t cookie = 0;
    for (int n = 1; n < 10000; ++n) {
      listing l = readdir(dir, cookie, count);
      EXPECT_EQ(l.status, NFS_OK);
      for (const listed& e : l.entries) {
        names.push_back(e.name);
        cookie = e.cookie;
      }
      if (l.eof || l.status != NFS_OK) {
        if (calls != nullptr) *calls = n;
        break;
      }
    }
    return names;
  }
  void make_files(const std::string& dir, int n, const char* format) {
    for (int i = 0; i < n; ++i) drive.write_file(dir + "/" + numbered(format, i), "");
  }
  // The names a DOS search of PUB\SUB shows now, beside the server's list.
  std::set<std::string> searched() {
    std::set<std::string> out;
    dos::find_record f;
    for (int16_t r = dos::findfirst("c:\\PUB\\SUB\\*.*", dir_search_attributes, &f); r == 0;
         r = dos::findnext(&f)) {
      out.insert(f.name);
    }
    return out;
  }
  std::set<std::string> listed_set(const fhandle& dir) {
    std::set<std::string> out;
    for (const std::string& name : page_through(dir, 8192)) {
      EXPECT_TRUE(out.insert(name).second) << name << " listed twice";
    }
    out.erase(".");
    out.erase("..");
    return out;
  }
  std::string host(const std::string& relative) const { return drive.host("c/PUB/SUB/" + relative); }
  test_request req;
  fhandle root, sub;
};

TEST_F(NfsReaddir, ExportRootListsDotAloneThenItsEntries) {
  make_files("c/PUB", 3, "F%d.TXT");
  listing l = readdir(root, 0, 8192);
  ASSERT_EQ(l.status, NFS_OK);
  ASSERT_EQ(l.entries.size(), 5u);  // ".", SUB and three files
  EXPECT_EQ(l.entries[0].name, ".");
  EXPECT_EQ(l.entries[0].cookie, 2u);
  EXPECT_EQ(l.entries[0].fileid, fields(root).object_id);
  std::set<std::string> names;
  // The first list entry has cookie 3 here just as in other directories: "." takes 2 at the export
  // root because no ".." is there to take it. Index 1 therefore gives 3 and index 4 gives 6.
  for (size_t i = 1; i < l.entries.size(); ++i) {
    EXPECT_EQ(l.entries[i].cookie, i + 2) << i;
    names.insert(l.entries[i].name);
  }
  EXPECT_EQ(names, (std::set<std::string>{"SUB", "F0.TXT", "F1.TXT", "F2.TXT"}));
  EXPECT_TRUE(l.eof);
}

TEST_F(NfsReaddir, OtherDirectoriesListDotAndDotDot) {
  make_files("c/PUB/SUB", 2, "G%d");
  listing l = readdir(sub, 0, 8192);
  ASSERT_EQ(l.entries.size(), 4u);
  EXPECT_EQ(l.entries[0].name, ".");
  EXPECT_EQ(l.entries[0].cookie, 1u);
  EXPECT_EQ(l.entries[0].fileid, fields(sub).object_id);
  EXPECT_EQ(l.entries[1].name, "..");
  EXPECT_EQ(l.entries[1].cookie, 2u);
  // The number shown for ".." is the parent inode carried inside sub's own handle.
  EXPECT_EQ(l.entries[1].fileid, fields(sub).dir_inode);
  EXPECT_EQ(l.entries[2].cookie, 3u);
  EXPECT_EQ(l.entries[3].cookie, 4u);

  // Cookie 1 continues with "..".
  listing from_dotdot = readdir(sub, 1, 8192);
  ASSERT_EQ(from_dotdot.entries.size(), 3u);
  EXPECT_EQ(from_dotdot.entries[0].name, "..");
  EXPECT_EQ(from_dotdot.entries[0].fileid, fields(sub).dir_inode);
  // Cookie 3 continues after the first list entry; past the end nothing.
  listing rest = readdir(sub, 3, 8192);
  ASSERT_EQ(rest.entries.size(), 1u);
  EXPECT_EQ(rest.entries[0].name, l.entries[3].name);
  EXPECT_TRUE(rest.eof);
  // With two files the last cookie is 4, so 5 is the first value past it. 0xFFFFFFFF is the
  // extreme case: one more in 32 bits is 0, which would start the listing again.
  for (uint32_t beyond : {5u, 6u, 1000u, 0xFFFFFFFFu}) {
    listing none = readdir(sub, beyond, 8192);
    EXPECT_EQ(none.status, NFS_OK);
    EXPECT_TRUE(none.entries.empty()) << beyond;
    EXPECT_TRUE(none.eof) << beyond;
  }
}

TEST_F(NfsReaddir, BudgetOfTheClientsCount) {
  // Names of 12 characters cost 29 each. The root's list starts with SUB
  // (the fixture looked it up first), which costs 20.
  make_files("c/PUB", 299, "NAME%04d.TXT");
  make_files("c/PUB/SUB", 300, "NAME%04d.TXT");
  struct row {
    const char* where;
    uint32_t count;
    size_t twelve_character_names;
  };
  for (row r : {row{"root", 1024, 20}, row{"sub", 1024, 20}, row{"root", 8192, 267},
                row{"sub", 8192, 267}}) {
    now_ms += 10000;
    fhandle dir = std::string(r.where) == "root" ? root : sub;
    listing l = readdir(dir, 0, r.count);
    size_t names = 0;
    for (const listed& e : l.entries) names += e.name.size() == 12 ? 1 : 0;
    EXPECT_EQ(names, r.twelve_character_names) << r.where << " " << r.count;
    EXPECT_FALSE(l.eof);
  }
}

TEST_F(NfsReaddir, CookiesPageThroughEveryNameOnce) {
  make_files("c/PUB/SUB", 300, "FILE%03d.DAT");
  for (uint32_t count : {1024u, 4096u, 8192u, 100u}) {
    now_ms += 10000;
    int calls = 0;
    std::vector<std::string> names = page_through(sub, count, &calls);
    std::set<std::string> unique(names.begin(), names.end());
    EXPECT_EQ(names.size(), 302u) << count;
    EXPECT_EQ(unique.size(), 302u) << count;
    EXPECT_TRUE(unique.count(".") && unique.count("..") && unique.count("FILE000.DAT") &&
                unique.count("FILE299.DAT"));
    // Even 8192 needs a second call: 300 names at 28 bytes and 37 for the dots make 8437.
    EXPECT_GT(calls, 1) << count;
  }
}

TEST_F(NfsReaddir, ASmallCountGetsNoMoreThanItAskedFor) {
  make_files("c/PUB/SUB", 10, "FILE%03d.DAT");
  listing l = readdir(sub, 0, 100);
  // "." and ".." cost 37 of the 100 bytes, each name of 11 characters 28.
  EXPECT_EQ(l.entries.size(), 4u);
  EXPECT_FALSE(l.eof);
}

// Every reply moves the listing forward or answers an error, whatever the
// count: a client paging through a directory of 50 names with any count
// from 0 to 200 reaches the end, or is told that its count is too small,
// and never asks again forever. A count that holds one entry reaches the end.
TEST_F(NfsReaddir, EveryCountReachesTheEndOrAnError) {
  make_files("c/PUB", 49, "FILE%03d.DAT");  // and SUB: 50 names, "." alone at the root
  make_files("c/PUB/SUB", 50, "FILE%03d.DAT");
  constexpr uint32_t kOneEntry = 16 + 12;  // a name of 11 characters and its terminator
  struct place {
    const char* name;
    fhandle dir;
    size_t dots;
  };
  for (const place& p : {place{"root", root, 1}, place{"sub", sub, 2}}) {
    const fhandle& dir = p.dir;
    const size_t dots = p.dots;
    for (uint32_t count = 0; count <= 200; ++count) {
      SCOPED_TRACE(std::string(p.name) + ", count " + std::to_string(count));
      now_ms += 10000;
      uint32_t cookie = 0;
      size_t names = 0;
      bool ended = false;
      nfsstat status = NFS_OK;
      // A reply must bring at least one entry or eof, so 52 names need at most 53 calls. Reaching
      // 200 means the listing is stuck, and the checks below then fail because neither eof nor an
      // error came.
      for (int call = 0; call < 200 && !ended && status == NFS_OK; ++call) {
        listing l = readdir(dir, cookie, count);
        status = l.status;
        if (status != NFS_OK) break;
        ASSERT_TRUE(!l.entries.empty() || l.eof) << "a reply that moved nothing";
        for (const listed& e : l.entries) cookie = e.cookie;
        names += l.entries.size();
        ended = l.eof;
      }
      // A count may be enough for the first entries and too small for later ones. With 20, "." at
      // 18 bytes and ".." at 19 each fit a reply of their own, but a file at 28 does not, so the
      // error can come in the middle of a listing.
      EXPECT_TRUE(ended || status == NFSERR_IO);
      if (ended) {
        EXPECT_EQ(names, 50 + dots);
      }
      EXPECT_TRUE(ended || count < kOneEntry);
    }
  }
}

TEST_F(NfsReaddir, RepeatWithinFiveSecondsComesFromTheStoredResult) {
  make_files("c/PUB/SUB", 2, "OLD%d");
  struct row {
    uint32_t elapsed;
    bool stored;
  };
  // The window is open at its far end: 4999 ms after the first call the stored listing still
  // answers, at exactly 5000 ms the disk is read again.
  for (row r : {row{0, true}, row{4999, true}, row{5000, false}}) {
    now_ms += 10000;
    size_t before = readdir(sub, 0, 4096).entries.size();
    // The file is the probe: it is missing from a stored listing and adds one to a fresh one. Its
    // name contains the elapsed time, so each row adds a new file instead of overwriting the last
    // one.
    drive.write_file("c/PUB/SUB/BEHIND" + std::to_string(r.elapsed), "");
    now_ms += r.elapsed;
    size_t after = readdir(sub, 0, 4096).entries.size();
    EXPECT_EQ(after, r.stored ? before : before + 1) << r.elapsed;
  }
}

TEST_F(NfsReaddir, ChangesByTheServerEndTheWindow) {
  sattr none{SATTR_UNCHANGED, SATTR_UNCHANGED, SATTR_UNCHANGED, SATTR_UNCHANGED,
             {SATTR_UNCHANGED, SATTR_UNCHANGED}, {SATTR_UNCHANGED, SATTR_UNCHANGED}};
  drive.write_file("c/PUB/SUB/KEEP", "");
  drive.write_file("c/PUB/SUB/GONE", "");
  struct row {
    const char* change;
    std::function<void()> run;
    const char* appears;
    const char* disappears;
  };
  const row rows[] = {
      {"CREATE", [&] {
         createargs c{{sub, const_cast<char*>("MADE")}, none};
         EXPECT_EQ(run<diropres>(NFSPROC_CREATE, &c, req.get())->status, NFS_OK);
       }, "MADE", nullptr},
      {"MKDIR", [&] {
         createargs c{{sub, const_cast<char*>("NEWDIR")}, none};
         EXPECT_EQ(run<diropres>(NFSPROC_MKDIR, &c, req.get())->status, NFS_OK);
       }, "NEWDIR", nullptr},
      {"RMDIR", [&] {
         diropargs d{sub, const_cast<char*>("NEWDIR")};
         EXPECT_EQ(*run<nfsstat>(NFSPROC_RMDIR, &d, req.get()), NFS_OK);
       }, nullptr, "NEWDIR"},
      {"REMOVE", [&] {
         diropargs d{sub, const_cast<char*>("GONE")};
         EXPECT_EQ(*run<nfsstat>(NFSPROC_REMOVE, &d, req.get()), NFS_OK);
       }, nullptr, "GONE"},
      {"RENAME", [&] {
         renameargs rn{{sub, const_cast<char*>("KEEP")}, {sub, const_cast<char*>("KEPT")}};
         EXPECT_EQ(*run<nfsstat>(NFSPROC_RENAME, &rn, req.get()), NFS_OK);
       }, "KEPT", "KEEP"},
  };
  for (const row& r : rows) {
    now_ms += 10000;
    readdir(sub, 0, 4096);
    r.run();
    std::set<std::string> names;
    for (const listed& e : readdir(sub, 0, 4096).entries) names.insert(e.name);
    if (r.appears != nullptr) {
      EXPECT_TRUE(names.count(r.appears)) << r.change;
    }
    if (r.disappears != nullptr) {
      EXPECT_FALSE(names.count(r.disappears)) << r.change;
    }
  }
}

TEST_F(NfsReaddir, AChangeElsewhereLeavesTheWindow) {
  drive.write_file("c/PUB/SUB/ONE", "");
  size_t before = readdir(sub, 0, 4096).entries.size();
  drive.write_file("c/PUB/SUB/BEHIND", "");
  fhandle one = lookup(sub, "ONE");
  writeargs w{one, 0, 0, 0, 1, const_cast<char*>("x")};
  EXPECT_EQ(run<attrstat>(NFSPROC_WRITE, &w, req.get())->status, NFS_OK);
  createargs c{{root, const_cast<char*>("ELSEWHERE")},
               {SATTR_UNCHANGED, SATTR_UNCHANGED, SATTR_UNCHANGED, SATTR_UNCHANGED,
                {SATTR_UNCHANGED, SATTR_UNCHANGED}, {SATTR_UNCHANGED, SATTR_UNCHANGED}}};
  EXPECT_EQ(run<diropres>(NFSPROC_CREATE, &c, req.get())->status, NFS_OK);
  EXPECT_EQ(readdir(sub, 0, 4096).entries.size(), before);
}

TEST_F(NfsReaddir, RemovedNamesAreSkippedInAContinuedListing) {
  make_files("c/PUB/SUB", 30, "FILE%03d.DAT");
  listing first = readdir(sub, 0, 500);
  ASSERT_FALSE(first.eof);
  uint32_t cookie = first.entries.back().cookie;
  // A name the continuation will reach is removed meanwhile.
  listing whole = readdir(sub, cookie, 8192);
  ASSERT_GE(whole.entries.size(), 3u);
  std::string victim = whole.entries[1].name;
  diropargs d{sub, const_cast<char*>(victim.c_str())};
  ASSERT_EQ(*run<nfsstat>(NFSPROC_REMOVE, &d, req.get()), NFS_OK);
  listing rest = readdir(sub, cookie, 8192);
  ASSERT_EQ(rest.entries.size(), whole.entries.size() - 1);
  EXPECT_EQ(rest.entries[0].name, whole.entries[0].name);
  EXPECT_EQ(rest.entries[1].name, whole.entries[2].name);
  EXPECT_EQ(rest.entries[1].cookie, whole.entries[2].cookie);
  for (const listed& e : rest.entries) EXPECT_NE(e.name[0], '\x01');
}

// A listing from cookie 0 of a directory listed before reads none of the
// directory's entries from the disk: it examines what the host reported
// changed since, and shows what a search of the disk shows. Only a change of
// the search mask makes it read the directory again.
TEST_F(NfsReaddir, AListingFromTheStartReadsOnlyWhatChanged) {
  make_files("c/PUB/SUB", 300, "FILE%03d.DAT");
  drive.write_file("c/PUB/SUB/GONE.TXT", "");
  drive.write_file("c/PUB/SUB/OLD.TXT", "");
  ASSERT_EQ(::symlink("FILE000.DAT", host("LINK").c_str()), 0);
  EXPECT_EQ(listed_set(sub), searched());
  uint32_t kept = fields(lookup(sub, "FILE007.DAT")).object_id;
  struct row {
    const char* change;
    std::function<void()> run;
    bool read_again;
  };
  const row rows[] = {
      {"nothing", [] {}, false},
      {"made on the host", [&] { drive.write_file("c/PUB/SUB/NEW.TXT", ""); }, false},
      {"removed on the host", [&] { ::unlink(host("GONE.TXT").c_str()); }, false},
      {"renamed on the host", [&] { ::rename(host("OLD.TXT").c_str(), host("NEWER.TXT").c_str()); }, false},
      {"CREATE", [&] {
         createargs c{{sub, const_cast<char*>("MADE")}, kNoChange};
         EXPECT_EQ(run<diropres>(NFSPROC_CREATE, &c, req.get())->status, NFS_OK);
       }, false},
      {"REMOVE", [&] {
         diropargs d{sub, const_cast<char*>("FILE001.DAT")};
         EXPECT_EQ(*run<nfsstat>(NFSPROC_REMOVE, &d, req.get()), NFS_OK);
       }, false},
      {"a link that leads nowhere now", [&] {
         ::unlink(host("LINK").c_str());
         ASSERT_EQ(::symlink("NOTHING", host("LINK").c_str()), 0);
       }, false},
      {"a file made a system file", [&] { drive.set_dos_attrib("c/PUB/SUB/FILE002.DAT", "0x24"); }, false},
      {"a system file looked up", [&] { lookup(sub, "FILE002.DAT"); }, false},
      {"the mask", [&] { dir_search_attributes = 0x16; }, true},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.change);
    now_ms += 10000;
    r.run();
    uint64_t before = dos::directory_entries_read();
    std::set<std::string> listed = listed_set(sub);
    uint64_t read = dos::directory_entries_read() - before;
    EXPECT_EQ(listed, searched());
    if (r.read_again) {
      EXPECT_GE(read, 300u);
    } else {
      EXPECT_EQ(read, 0u);
    }
    EXPECT_EQ(fields(lookup(sub, "FILE007.DAT")).object_id, kept);
  }
}

// A large directory is read a slice at a time: the first READDIR reads a
// part of it, and a client paging through meets every name that stays on
// the disk exactly once, while other names come and go meanwhile; what no
// call reads is read between calls.
TEST_F(NfsReaddir, ALargeDirectoryIsReadASliceAtATime) {
  constexpr int kNames = 6000;
  make_files("c/PUB/SUB", kNames, "F%05d");
  uint64_t before = dos::directory_entries_read();
  listing first = readdir(sub, 0, 8192);
  ASSERT_EQ(first.status, NFS_OK);
  EXPECT_LT(dos::directory_entries_read() - before, uint64_t{kNames / 2});
  std::multiset<std::string> names;
  uint32_t cookie = 0;
  for (const listed& e : first.entries) {
    names.insert(e.name);
    cookie = e.cookie;
  }
  std::set<std::string> removed;
  for (int call = 0; call < 1000; ++call) {
    // Each call, one name comes and one (not listed yet) goes.
    drive.write_file("c/PUB/SUB/ADDED" + std::to_string(call), "");
    std::string victim = numbered("F%05d", kNames - 1 - call);
    if (names.count(victim) == 0 && ::unlink(host(victim).c_str()) == 0) removed.insert(victim);
    listing l = readdir(sub, cookie, 8192);
    ASSERT_EQ(l.status, NFS_OK);
    for (const listed& e : l.entries) {
      names.insert(e.name);
      cookie = e.cookie;
    }
    if (l.eof) break;
  }
  for (int i = 0; i < kNames; ++i) {
    std::string name = numbered("F%05d", i);
    if (removed.count(name) == 0) {
      EXPECT_EQ(names.count(name), 1u) << name;
    }
  }
  for (const std::string& name : names) EXPECT_EQ(names.count(name), 1u) << name;

  // From the start again, what the calls leave is read between them.
  drive.make_dir("c/PUB/SUB/MORE");
  fhandle more = lookup(sub, "MORE");
  make_files("c/PUB/SUB/MORE", kNames, "G%05d");
  ASSERT_EQ(readdir(more, 0, 8192).status, NFS_OK);
  int steps = 0;
  while (listing_background_step()) ASSERT_LT(++steps, kNames);
  EXPECT_GT(steps, 1);
  before = dos::directory_entries_read();
  now_ms += 10000;
  EXPECT_EQ(listed_set(more).size(), static_cast<size_t>(kNames));
  EXPECT_EQ(dos::directory_entries_read(), before);
}

// Removing names packs the list once the forgotten ones pass a share of
// it; a listing in progress continues after its cookie all the same.
TEST_F(NfsReaddir, AListingInProgressContinuesAcrossPacking) {
  make_files("c/PUB/SUB", 400, "FILE%03d.DAT");
  listing first = readdir(sub, 0, 1024);
  ASSERT_FALSE(first.eof);
  std::set<std::string> listed_before;
  for (const listed& e : first.entries) listed_before.insert(e.name);
  uint32_t cookie = first.entries.back().cookie;
  inode_node* dir = node_of(fields(sub).object_id);
  uint32_t entries = entry_count(dir);
  // Every other name goes, listed or not.
  std::set<std::string> left;
  for (int i = 0; i < 400; ++i) {
    std::string name = numbered("FILE%03d.DAT", i);
    if (i % 2 == 0) {
      diropargs d{sub, const_cast<char*>(name.c_str())};
      ASSERT_EQ(*run<nfsstat>(NFSPROC_REMOVE, &d, req.get()), NFS_OK);
    } else if (listed_before.count(name) == 0) {
      left.insert(name);
    }
  }
  EXPECT_LT(entry_count(dir), entries);  // packed
  std::set<std::string> rest;
  for (bool eof = false; !eof;) {
    listing page = readdir(sub, cookie, 1024);
    ASSERT_EQ(page.status, NFS_OK);
    for (const listed& e : page.entries) {
      EXPECT_TRUE(rest.insert(e.name).second) << e.name;
      cookie = e.cookie;
    }
    eof = page.eof;
  }
  EXPECT_EQ(rest, left);
}

TEST_F(NfsReaddir, Failures) {
  // Only the parent inode is altered; the object's own number still belongs to SUB, and the handle
  // must be refused all the same.
  fhandle stale = with(sub, [](fhandle_fields& f) { f.dir_inode = 8000; });
  EXPECT_EQ(readdir(stale, 0, 4096).status, NFSERR_STALE);
  drive.write_file("c/PUB/F.TXT", "");
  fhandle file = lookup(root, "F.TXT");
  EXPECT_EQ(readdir(file, 0, 4096).status, NFSERR_EXIST);
  // A stale call in between does not leave its status to a repeat.
  listing l = readdir(sub, 0, 4096);
  readdir(stale, 0, 4096);
  // The clock has not moved since the good listing, so both repeats fall within its window; one
  // checks the status, the other that the entries survived the failed call.
  EXPECT_EQ(readdir(sub, 0, 4096).status, NFS_OK);
  EXPECT_EQ(readdir(sub, 0, 4096).entries.size(), l.entries.size());
}

TEST_F(NfsReaddir, TraceLine) {
  trace_nfs = 1;
  // SUB is empty, so cookie 7 lies past its end; the line is still traced and shows the cookie as
  // the client sent it.
  readdir(sub, 7, 4096);
  EXPECT_TRUE(trace.contains("nfs   >>>  read directory SUB, at offset 7, inode " +
                             std::to_string(fields(sub).object_id)));
}

}  // namespace
}  // namespace nfs_test
