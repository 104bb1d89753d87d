// Hostile requests against the server in this process. A client may put any
// numbers into a handle, so no mix of a directory it may use and an object
// of an export it may not use reads, lists or changes that object, not even
// while another client's answer for it is kept for a repeat. ".." never
// leaves an export's root, no host link leads out of one, and DOS device
// names never reach the host.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "inproc/client_calls.hpp"
#include "inproc/inproc_server.hpp"
#include "inproc_test.hpp"
#include "support/temp_drive.hpp"
#include "wire_client.hpp"

namespace {

using calls::bytes;
using calls::handle;
using namespace inproc;

// Client machines of the fixture's exports.
constexpr int kOnD = 1;       // 127.0.0.2: D:\ read-write
constexpr int kOnlyC = 3;     // 127.0.0.4: C:\ alone

uint32_t field(const handle& h, int at) {
  return uint32_t{h.data[at]} | uint32_t{h.data[at + 1]} << 8 | uint32_t{h.data[at + 2]} << 16 |
         uint32_t{h.data[at + 3]} << 24;
}
handle forged(uint32_t dir_inode, uint32_t object_id, uint32_t export_parent) {
  handle h;
  for (int i = 0; i < 4; ++i) {
    h.data[i] = static_cast<uint8_t>(dir_inode >> (8 * i));
    h.data[4 + i] = static_cast<uint8_t>(object_id >> (8 * i));
    h.data[8 + i] = static_cast<uint8_t>(export_parent >> (8 * i));
  }
  return h;
}

class ForgedHandles : public InprocTest {
 protected:
  calls::reply call(int machine, service to, const bytes& d) {
    advance_clock(1);
    std::vector<uint8_t> out;
    EXPECT_TRUE(exchange(to, machine, d.data(), d.size(), &out, 1000));
    return calls::parse_reply(out);
  }
  handle handle_of(const calls::reply& r) {
    handle h;
    EXPECT_TRUE(r.success && r.unit(0) == 0) << "status " << r.unit(0);
    r.handle_at(1, &h);
    return h;
  }
};

TEST_F(ForgedHandles, AnotherExportsObjectUnderAnAllowedDirectoryIsNeverServed) {
  // 127.0.0.2 reads and lists D:\ as it may ...
  handle d_root = handle_of(call(kOnD, kMount, calls::mount_call(1, "/d")));
  handle doc = handle_of(call(kOnD, kNfs, calls::lookup(d_root, "DOC.TXT")));
  handle archive = handle_of(call(kOnD, kNfs, calls::lookup(d_root, "ARCHIVE")));
  // ... and 127.0.0.4, which may use C:\ only, forges handles from its own.
  handle c_root = handle_of(call(kOnlyC, kMount, calls::mount_call(1, "/c")));
  uint32_t c_inode = field(c_root, 4), c_parent = field(c_root, 8);
  const handle file_under_c = forged(c_inode, field(doc, 4), c_parent);

  struct attempt {
    const char* what;
    bytes (*by_d)(const handle&, const handle&);  // the allowed client's call first
    bytes (*forged_call)(const handle&);
  };
  const attempt rows[] = {
      {"READ kept for a repeat",
       [](const handle& doc_h, const handle&) { return calls::read(doc_h, 0, 100); },
       [](const handle& f) { return calls::read(f, 0, 100); }},
      {"GETATTR", [](const handle& doc_h, const handle&) { return calls::getattr(doc_h); },
       [](const handle& f) { return calls::getattr(f); }},
      {"WRITE", [](const handle& doc_h, const handle&) { return calls::read(doc_h, 0, 10); },
       [](const handle& f) { return calls::write(f, 0, "forged"); }},
  };
  for (const attempt& a : rows) {
    calls::reply allowed = call(kOnD, kNfs, a.by_d(doc, archive));
    ASSERT_TRUE(allowed.success && allowed.unit(0) == 0) << a.what;
    calls::reply r = call(kOnlyC, kNfs, a.forged_call(file_under_c));
    ASSERT_TRUE(r.success) << a.what;
    EXPECT_NE(r.unit(0), 0u) << a.what << " through a forged handle succeeded";
  }
  // The real handles of D: are refused to it outright.
  EXPECT_EQ(call(kOnlyC, kNfs, calls::read(doc, 0, 100)).unit(0), 13u);
  EXPECT_EQ(call(kOnlyC, kNfs, calls::readdir(archive, 0, 1024)).unit(0), 13u);
  // A directory of D: named as the object under C:'s root is refused too.
  call(kOnD, kNfs, calls::readdir(archive, 0, 1024));
  calls::reply listed =
      call(kOnlyC, kNfs, calls::readdir(forged(c_inode, field(archive, 4), c_parent), 0, 1024));
  EXPECT_NE(listed.unit(0), 0u);
  // Nor can it move files into or out of D: by naming D:'s handles in a RENAME.
  EXPECT_EQ(call(kOnlyC, kNfs, calls::rename(c_root, "README.TXT", d_root, "MOVED.TXT")).unit(0), 13u);
  EXPECT_EQ(call(kOnlyC, kNfs, calls::rename(d_root, "DOC.TXT", c_root, "TAKEN.TXT")).unit(0), 13u);
  EXPECT_EQ(drive().read_file("d/DOC.TXT"), "on d\n");
  EXPECT_TRUE(drive().exists("c/README.TXT"));
  EXPECT_FALSE(drive().exists("d/MOVED.TXT"));
}

}  // namespace

namespace {

TEST_F(ForgedHandles, DotDotAtAnExportsRootStaysThere) {
  constexpr int kOnSub = 2;  // 127.0.0.3: C:\SUB
  handle sub = handle_of(call(kOnSub, kMount, calls::mount_call(1, "/c/SUB")));
  handle up = handle_of(call(kOnSub, kNfs, calls::lookup(sub, "..")));
  EXPECT_EQ(std::memcmp(up.data, sub.data, 32), 0) << ".. left the export's root";
  handle deep = handle_of(call(kOnSub, kNfs, calls::lookup(sub, "DEEP")));
  handle back = handle_of(call(kOnSub, kNfs, calls::lookup(deep, "..")));
  EXPECT_EQ(std::memcmp(back.data, sub.data, 32), 0);
  for (const char* name : {"..\\..", "../..", "C:", "\\README.TXT"}) {
    calls::reply r = call(kOnSub, kNfs, calls::lookup(sub, name));
    EXPECT_NE(r.unit(0), 0u) << name;
  }
}

}  // namespace

namespace {

TEST_F(ForgedHandles, DeviceNamesNeverReachAHostDeviceOrFile) {
  handle root = handle_of(call(0, kMount, calls::mount_call(1, "/c")));
  for (const char* name : {"CON", "aux", "NUL.TXT", "COM1", "LPT3.DOC", "CLOCK$"}) {
    SCOPED_TRACE(name);
    calls::reply made = call(0, kNfs, calls::create(root, name));
    calls::reply looked = call(0, kNfs, calls::lookup(root, name));
    if (looked.success && looked.unit(0) == 0) {
      handle h;
      looked.handle_at(1, &h);
      calls::reply r = call(0, kNfs, calls::read(h, 0, 100));
      EXPECT_TRUE(r.unit(0) != 0 || r.unit(18) == 0) << "READ gave " << r.unit(18) << " bytes";
      call(0, kNfs, calls::write(h, 0, "to a device"));
    }
    (void)made;
    EXPECT_FALSE(drive().exists(std::string("c/") + name)) << "a host file of a device name";
  }
}

}  // namespace

namespace {

// D:\PUB is open to 127.0.0.3 and 127.0.0.4; the rest of D: is not. Host
// links in PUB lead into D:\ARCHIVE, beside it (see inproc_server.hpp).
constexpr int kOnPub = 2;  // 127.0.0.3

bool carries_key(const calls::reply& r) {
  std::string text(r.result.begin(), r.result.end());
  return text.find(kSecretOfD) != std::string::npos;
}

std::vector<std::string> names_of(const calls::reply& r) {
  std::vector<std::string> names;
  uint32_t cookie = 0;
  bool eof = false;
  EXPECT_TRUE(robust::parse_entries(r, &names, &cookie, &eof));
  return names;
}

// Whether a READDIR reply names the key.
bool lists_key(const calls::reply& r) {
  if (!r.success || r.unit(0) != 0) return false;
  std::vector<std::string> names = names_of(r);
  return std::find(names.begin(), names.end(), "KEY.TXT") != names.end();
}

// Through an export a host link is followed only while it stays inside the
// export's directory: relative or absolute, to a file or to a directory, it
// leads nowhere else, and a listing does not show it. A link that stays
// inside is followed, and a client of D:\ itself, in which the relative
// links stay, follows those (an absolute link is followed by nobody).
TEST_F(ForgedHandles, AHostLinkNeverLeadsOutOfItsExport) {
  handle pub = handle_of(call(kOnPub, kMount, calls::mount_call(1, "/d/PUB")));
  for (const char* link : {"LKEY", "LARCH", "LABS", "LABSDIR"}) {
    calls::reply r = call(kOnPub, kNfs, calls::lookup(pub, link));
    EXPECT_NE(r.unit(0), 0u) << link << " was found through PUB";
  }
  handle note = handle_of(call(kOnPub, kNfs, calls::lookup(pub, "LNOTE")));
  calls::reply read_note = call(kOnPub, kNfs, calls::read(note, 0, 100));
  EXPECT_EQ(read_note.unit(0), 0u);
  EXPECT_NE(std::string(read_note.result.begin(), read_note.result.end()).find("a note in PUB"),
            std::string::npos);
  std::vector<std::string> listed = names_of(call(kOnPub, kNfs, calls::readdir(pub, 0, 4096)));
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (std::vector<std::string>{".", "LNOTE", "NOTE.TXT"}));

  // 127.0.0.2 reaches the key through the same links, within D:\ ...
  handle d_root = handle_of(call(kOnD, kMount, calls::mount_call(1, "/d")));
  handle d_pub = handle_of(call(kOnD, kNfs, calls::lookup(d_root, "PUB")));
  handle key = handle_of(call(kOnD, kNfs, calls::lookup(d_pub, "LKEY")));
  handle archive = handle_of(call(kOnD, kNfs, calls::lookup(d_pub, "LARCH")));
  EXPECT_TRUE(carries_key(call(kOnD, kNfs, calls::read(key, 0, 100))));
  // ... and right after, 127.0.0.3 names the same objects under its own
  // export's root, with the numbers 127.0.0.2 was given: the key's READ
  // kept for a repeat, and a listing and a LOOKUP in the linked directory.
  uint32_t pub_inode = field(pub, 4), pub_parent = field(pub, 8);
  calls::reply r = call(kOnPub, kNfs, calls::read(forged(pub_inode, field(key, 4), pub_parent), 0, 100));
  EXPECT_FALSE(carries_key(r)) << "the key's READ was repeated through PUB";
  EXPECT_NE(r.unit(0), 0u);
  handle forged_archive = forged(pub_inode, field(archive, 4), pub_parent);
  EXPECT_FALSE(lists_key(call(kOnPub, kNfs, calls::readdir(forged_archive, 0, 4096))));
  EXPECT_NE(call(kOnPub, kNfs, calls::lookup(forged_archive, "KEY.TXT")).unit(0), 0u);
}

// A link put in the place of a file or a directory while a client reads it
// is judged when the client next comes: the handles it holds lead nowhere
// out of its export.
TEST_F(ForgedHandles, ALinkPutInPlaceWhileAClientReadsLeadsNowhere) {
  struct row {
    const char* what;
    std::string target_of_file, target_of_dir;
  };
  const row rows[] = {
      {"relative links", "../ARCHIVE/KEY.TXT", "../ARCHIVE"},
      {"absolute links", drive().host("d/ARCHIVE/KEY.TXT"), drive().host("d/ARCHIVE")},
  };
  for (const row& w : rows) {
    SCOPED_TRACE(w.what);
    std::string why;
    ASSERT_TRUE(reset(&why)) << why;
    drive().make_dir("d/PUB/FOLDER");
    drive().write_file("d/PUB/FOLDER/IN.TXT", "in the folder\n");
    handle pub = handle_of(call(kOnPub, kMount, calls::mount_call(1, "/d/PUB")));
    handle note = handle_of(call(kOnPub, kNfs, calls::lookup(pub, "NOTE.TXT")));
    handle folder = handle_of(call(kOnPub, kNfs, calls::lookup(pub, "FOLDER")));
    ASSERT_EQ(call(kOnPub, kNfs, calls::read(note, 0, 100)).unit(0), 0u);
    ASSERT_EQ(names_of(call(kOnPub, kNfs, calls::readdir(folder, 0, 4096))).size(), 3u);

    std::filesystem::remove(drive().host("d/PUB/NOTE.TXT"));
    std::filesystem::remove_all(drive().host("d/PUB/FOLDER"));
    std::filesystem::create_symlink(w.target_of_file, drive().host("d/PUB/NOTE.TXT"));
    std::filesystem::create_directory_symlink(w.target_of_dir, drive().host("d/PUB/FOLDER"));
    advance_clock(6000);  // past the repeat windows

    calls::reply read = call(kOnPub, kNfs, calls::read(note, 0, 100));
    EXPECT_FALSE(carries_key(read));
    EXPECT_NE(read.unit(0), 0u);
    EXPECT_FALSE(carries_key(call(kOnPub, kNfs, calls::getattr(note))));
    EXPECT_FALSE(lists_key(call(kOnPub, kNfs, calls::readdir(folder, 0, 4096))));
    calls::reply key = call(kOnPub, kNfs, calls::lookup(folder, "KEY.TXT"));
    EXPECT_NE(key.unit(0), 0u) << "KEY.TXT found through the link";
    if (key.unit(0) == 0) {
      handle h;
      key.handle_at(1, &h);
      EXPECT_FALSE(carries_key(call(kOnPub, kNfs, calls::read(h, 0, 100))));
    }
  }
}

}  // namespace
