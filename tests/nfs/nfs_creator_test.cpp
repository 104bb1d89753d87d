// The creator's write window: the client machine that creates a read-only
// file may write it, cut it and stamp it for a while, as the DOS handle that
// creates such a file may; everyone else, and the creator after its window,
// meets a read-only file. The file is read-only on the host throughout.
#include <sys/stat.h>

#include <functional>
#include <string>

#include "nfs/nfs_creator.hpp"
#include "nfs_fixture.hpp"

namespace nfs_test {
namespace {

// A request from a client machine: its source address as the transport
// reports it.
struct caller {
  explicit caller(uint32_t address) {
    std::memset(&transport, 0, sizeof transport);
    transport.remote_address.sin_addr.s_addr = address;
    req.request.transport = &transport;
  }
  svc_request* get() { return req.get(); }
  svc_transport transport;
  test_request req;
};

class NfsCreator : public NfsTest {
 protected:
  void SetUp() override {
    NfsTest::SetUp();
    drive.make_dir("c/PUB");
    root = mount_handle(add_export(kDriveC, "\\PUB"));
  }
  diropres* create(const char* name, uint32_t mode, caller& who) {
    createargs a{{root, const_cast<char*>(name)}, kNoChange};
    a.attributes.mode = mode;
    return run<diropres>(NFSPROC_CREATE, &a, who.get());
  }
  nfsstat write(const fhandle& h, uint32_t offset, const std::string& data, caller& who) {
    writeargs a{h, 0, offset, 0, static_cast<uint16_t>(data.size()), const_cast<char*>(data.data())};
    return run<attrstat>(NFSPROC_WRITE, &a, who.get())->status;
  }
  nfsstat setattr(const fhandle& h, sattr s, caller& who) {
    sattrargs a{h, s};
    return run<attrstat>(NFSPROC_SETATTR, &a, who.get())->status;
  }
  nfsstat remove(const char* name, caller& who) {
    diropargs a{root, const_cast<char*>(name)};
    return *run<nfsstat>(NFSPROC_REMOVE, &a, who.get());
  }
  mode_t host_mode(const std::string& relative) {
    struct ::stat st;
    return ::stat(drive.host(relative).c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
  }
  static sattr stamp(uint32_t seconds) {
    sattr s = kNoChange;
    s.mtime = {seconds, 0};
    return s;
  }
  static sattr size(uint32_t bytes) {
    sattr s = kNoChange;
    s.size = bytes;
    return s;
  }

  fhandle root;
  caller here{kHere};
  caller other{kOther};
};

// What tar x and cp -p do with a 0444 file: create, write, stamp, set the
// mode. Each WRITE or SETATTR of the creator starts its window again; the
// stamp is the creator's last change, after which it meets a read-only file.
TEST_F(NfsCreator, TheCreatorMayChangeItsReadOnlyFileUntilItStampsIt) {
  diropres* made = create("RO.BIN", 0100444, here);
  ASSERT_EQ(made->status, NFS_OK);
  EXPECT_EQ(made->ok.attributes.mode, 0100555u);
  fhandle file = made->ok.file;
  struct step {
    uint32_t later_ms;
    const char* what;
    std::function<nfsstat()> run;
    nfsstat want;
  };
  const step steps[] = {
      {0, "creator writes", [&] { return write(file, 0, "abcdefgh", here); }, NFS_OK},
      {0, "another machine writes", [&] { return write(file, 0, "XX", other); }, NFSERR_ACCES},
      {0, "another machine cuts", [&] { return setattr(file, size(0), other); }, NFSERR_ACCES},
      {0, "another machine stamps", [&] { return setattr(file, stamp(981173106), other); },
       NFSERR_ACCES},
      {59000, "creator cuts", [&] { return setattr(file, size(6), here); }, NFS_OK},
      {60000, "creator writes", [&] { return write(file, 6, "gh", here); }, NFS_OK},
      {0, "creator removes", [&] { return remove("RO.BIN", here); }, NFSERR_ACCES},
      {60000, "creator stamps", [&] { return setattr(file, stamp(981173106), here); }, NFS_OK},
      {0, "creator writes once it has stamped", [&] { return write(file, 0, "late", here); },
       NFSERR_ACCES},
      {0, "creator cuts once it has stamped", [&] { return setattr(file, size(0), here); },
       NFSERR_ACCES},
      {0, "creator sets the mode", [&] {
         sattr s = kNoChange;
         s.mode = 0444;
         return setattr(file, s, here);
       }, NFS_OK},
  };
  for (const step& s : steps) {
    now_ms += s.later_ms;
    EXPECT_EQ(s.run(), s.want) << s.what;
    EXPECT_EQ(host_mode("c/PUB/RO.BIN") & 0222, 0u) << s.what;
  }
  EXPECT_EQ(drive.read_file("c/PUB/RO.BIN"), "abcdefgh");
  diropargs where{root, const_cast<char*>("RO.BIN")};
  diropres* found = run<diropres>(NFSPROC_LOOKUP, &where, here.get());
  EXPECT_EQ(found->ok.attributes.mode, 0100555u);
  EXPECT_EQ(found->ok.attributes.mtime.seconds, 981173106u);
}

// A program that never stamps the file has its window for a minute after
// its last call.
TEST_F(NfsCreator, AWindowClosesAMinuteAfterTheCreatorsLastCall) {
  struct row {
    uint32_t later_ms;
    nfsstat want;
  };
  for (row r : {row{60000, NFS_OK}, row{60001, NFSERR_ACCES}}) {
    std::string name = "W" + std::to_string(r.later_ms) + ".TXT";
    diropres* made = create(name.c_str(), 0444, here);
    ASSERT_EQ(made->status, NFS_OK);
    fhandle file = made->ok.file;
    ASSERT_EQ(write(file, 0, "a", here), NFS_OK);
    now_ms += r.later_ms;
    EXPECT_EQ(write(file, 1, "b", here), r.want) << r.later_ms;
  }
}

// Only a creation opens a window: a file made read-only afterwards, or a
// read-only CREATE that cuts an existing writable file (which stays
// writable), gives no one a right beyond the attribute's.
TEST_F(NfsCreator, OnlyACreatedReadOnlyFileHasAWindow) {
  drive.write_file("c/PUB/OLD.TXT", "old");
  diropres* cut = create("OLD.TXT", 0444, here);
  ASSERT_EQ(cut->status, NFS_OK);
  EXPECT_EQ(cut->ok.attributes.mode, 0100777u);
  fhandle old_file = cut->ok.file;
  diropres* made = create("NEW.TXT", 0644, here);
  ASSERT_EQ(made->status, NFS_OK);
  fhandle new_file = made->ok.file;
  sattr s = kNoChange;
  s.mode = 0444;
  for (const fhandle& h : {old_file, new_file}) {
    ASSERT_EQ(setattr(h, s, here), NFS_OK);
    EXPECT_EQ(write(h, 0, "x", here), NFSERR_ACCES);
  }
}

// A new window takes the place of the one idle longest; the others stay.
TEST_F(NfsCreator, ANewWindowTakesThePlaceOfTheOneIdleLongest) {
  fhandle files[CREATOR_WINDOWS + 1];
  for (int i = 0; i <= CREATOR_WINDOWS; ++i) {
    now_ms += 10;
    std::string name = "F" + std::to_string(i) + ".TXT";
    diropres* made = create(name.c_str(), 0444, here);
    ASSERT_EQ(made->status, NFS_OK) << name;
    files[i] = made->ok.file;
    // The first file keeps being written until the second-last is made, so
    // the second is the one idle longest then.
    if (i < CREATOR_WINDOWS - 1) {
      ASSERT_EQ(write(files[0], 0, "x", here), NFS_OK) << i;
    }
  }
  EXPECT_EQ(write(files[1], 0, "x", here), NFSERR_ACCES);
  EXPECT_EQ(write(files[0], 0, "x", here), NFS_OK);
  EXPECT_EQ(write(files[2], 0, "x", here), NFS_OK);
  EXPECT_EQ(write(files[CREATOR_WINDOWS], 0, "x", here), NFS_OK);
}

// Another machine's CREATEs never close a live window: with every window
// taken by it, a new machine's read-only file simply gets none, and the
// first machine's file it has just made stays writable to it.
TEST_F(NfsCreator, AnotherMachinesCreatesLeaveAWindowOpen) {
  diropres* mine = create("MINE.TXT", 0444, here);
  ASSERT_EQ(mine->status, NFS_OK);
  fhandle my_file = mine->ok.file;
  fhandle first{};
  fhandle last{};
  for (int i = 0; i < CREATOR_WINDOWS + 4; ++i) {
    now_ms += 10;
    std::string name = "O" + std::to_string(i) + ".TXT";
    diropres* made = create(name.c_str(), 0444, other);
    ASSERT_EQ(made->status, NFS_OK) << name;
    (i == 0 ? first : last) = made->ok.file;
  }
  EXPECT_EQ(write(my_file, 0, "mine", here), NFS_OK);
  // The other machine's newest file took the place of its own oldest.
  EXPECT_EQ(write(last, 0, "x", other), NFS_OK);
  EXPECT_EQ(write(first, 0, "x", other), NFSERR_ACCES);
}

}  // namespace
}  // namespace nfs_test
