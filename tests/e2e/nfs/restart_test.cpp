// Handles across restarts of the server. Every handle a client held before
// the server stopped (SIGTERM or SIGKILL) reaches its own object afterwards,
// whatever order another client meets names in; files removed or replaced on
// the host meanwhile answer NFSERR_STALE. A state file that cannot be trusted
// is said once in the log and never makes a handle reach another object.
//
// The drive holds two exports, C:\ALPHA and C:\DELTA, with the same names at
// three depths and contents no two files share, so that a handle reaching
// another object shows in its fileid and its bytes.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "clients.hpp"
#include "handles.hpp"
#include "nfs2.hpp"
#include "server.hpp"

namespace e2e {
namespace {

namespace fs = std::filesystem;

const char* const kExports[] = {"ALPHA", "DELTA"};
// Below each export, parents before what they hold.
const char* const kLayout[] = {"ONE.TXT",    "TWO.TXT",         "SUB",
                               "SUB/S1.TXT", "SUB/S2.TXT",      "SUB/OTHER.TXT",
                               "SUB/DEEP",   "SUB/DEEP/D1.TXT", "SUB/DEEP/D2.TXT"};
constexpr uint32_t kNfdir = 2;

// The files below the exports, by path below the drive ("ALPHA/SUB/S1.TXT"),
// with their bytes.
using Files = std::map<std::string, std::string>;

// Makes both exports on drive; tag goes into every file's bytes, so that two
// drives of the same names differ in every file.
Files make_tree(const std::string& drive, const std::string& tag) {
  Files files;
  for (const char* e : kExports) {
    std::error_code ec;
    fs::create_directory(drive + "/" + e, ec);
    int n = 0;
    for (const char* p : kLayout) {
      std::string path = std::string(e) + "/" + p;
      if (path.find('.') == std::string::npos) {
        fs::create_directory(drive + "/" + path, ec);
        continue;
      }
      std::string bytes;
      ++n;
      for (int i = 0; i < n; ++i) bytes += tag + ":" + path + "\n";
      EXPECT_TRUE(write_file(drive + "/" + path, bytes)) << path;
      files[path] = bytes;
    }
  }
  return files;
}

std::string relative(const fs::path& p, const std::string& drive) {
  return p.lexically_relative(drive).generic_string();
}

// What the host holds below the exports.
Files host_files(const std::string& drive) {
  Files files;
  for (const char* e : kExports) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(drive + "/" + e, ec); !ec && it != fs::end(it); it.increment(ec)) {
      if (it->is_regular_file()) files[relative(it->path(), drive)] = read_file(it->path().string());
    }
  }
  return files;
}

// The paths that differ between two sets of files, for a failure message.
std::string differences(const Files& want, const Files& got) {
  std::string out;
  for (const auto& [path, bytes] : want) {
    auto it = got.find(path);
    if (it == got.end()) {
      out += "\n  missing: " + path;
    } else if (it->second != bytes) {
      out += "\n  changed: " + path + " holds \"" + it->second.substr(0, 30) + "...\", not \"" + bytes.substr(0, 30) +
             "...\"";
    }
  }
  for (const auto& [path, bytes] : got) {
    if (!want.count(path)) out += "\n  more: " + path;
  }
  return out;
}

// The names of a host directory as a listing gives them: "." too, and ".."
// below an export's root.
std::vector<std::string> host_names(const std::string& dir, bool export_root) {
  std::vector<std::string> names{"."};
  if (!export_root) names.push_back("..");
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Every path below the exports on the host, as a client walks them: in
// each directory its files, in rising order of name or (other_order)
// falling, then each directory in rising order with what it holds. A server
// that numbered objects in the order it met them would give the two orders'
// files each other's numbers.
std::vector<std::string> host_walk(const std::string& drive, bool other_order) {
  std::vector<std::string> out;
  auto walk = [&](auto& self, const std::string& dir) -> void {
    std::vector<std::string> files, dirs;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(drive + "/" + dir, ec)) {
      (e.is_directory() ? dirs : files).push_back(dir + "/" + e.path().filename().string());
    }
    std::sort(files.begin(), files.end());
    if (other_order) std::reverse(files.begin(), files.end());
    std::sort(dirs.begin(), dirs.end());
    out.insert(out.end(), files.begin(), files.end());
    for (const std::string& d : dirs) {
      out.push_back(d);
      self(self, d);
    }
  };
  for (const char* e : kExports) walk(walk, e);
  return out;
}

// A handle a client holds, and what it named when the client got it.
struct Held {
  std::string path;  // where the object is on the host now, below the drive
  std::string handle;
  uint32_t fileid = 0;
  bool dir = false;
  bool moved = false;  // the server moved it to another directory
};

// A client machine with both exports mounted and the handles it looked up.
struct Machine {
  explicit Machine(const std::string& address) : client(address) {}

  // MNT of both exports (their roots are the first handles held).
  bool mount() {
    for (const char* e : kExports) {
      int status = -1;
      std::string root;
      if (!client.mnt(std::string("/c/") + e, &status, &root) || status != 0) {
        ADD_FAILURE() << "MNT /c/" << e << ": status " << status << " " << client.error();
        return false;
      }
      held.push_back({e, root, nfs.getattr(root).attr.fileid, true});
    }
    return true;
  }
  // LOOKUP of each path in turn, in the directory held for its parent.
  void walk(const std::vector<std::string>& paths) {
    for (const std::string& path : paths) {
      size_t slash = path.rfind('/');
      const Held* parent = find(path.substr(0, slash));
      if (parent == nullptr) {
        ADD_FAILURE() << "no handle for the directory of " << path;
        continue;
      }
      Result r = nfs.lookup(parent->handle, path.substr(slash + 1));
      EXPECT_EQ(r.status, NFS_OK) << "LOOKUP " << path << " " << client.error();
      if (r.status == NFS_OK) held.push_back({path, r.handle, r.attr.fileid, r.attr.type == kNfdir});
    }
  }
  Held* find(const std::string& path) {
    for (Held& h : held)
      if (h.path == path) return &h;
    return nullptr;
  }
  // A rename through the server; what the client holds follows it.
  void rename(const std::string& from, const std::string& to) {
    auto split = [](const std::string& p) {
      return std::make_pair(p.substr(0, p.rfind('/')), p.substr(p.rfind('/') + 1));
    };
    auto [from_dir, from_name] = split(from);
    auto [to_dir, to_name] = split(to);
    ASSERT_EQ(nfs.rename(find(from_dir)->handle, from_name, find(to_dir)->handle, to_name), NFS_OK)
        << from << " " << to;
    for (Held& h : held) {
      if (h.path == from) h.moved |= from_dir != to_dir;
      if (h.path == from || h.path.rfind(from + "/", 0) == 0) h.path = to + h.path.substr(from.size());
    }
  }

  LibnfsClient client;
  Nfs2 nfs{client};
  std::vector<Held> held;
};

// What a handle must reach.
enum class Reach { own, stale, own_or_stale };

// Checks that the handle reaches the object it was given for, at its path
// now: the same fileid, and a file's size and bytes (as in files), or a
// directory's names as the host has them; or (as reach allows)
// that it answers NFSERR_STALE to GETATTR and to READ or READDIR. Failures
// are not fatal, so that one handle's leave the others checked.
void expect_reaches(Machine& m, const Held& h, Reach reach, const Files& files, const std::string& drive) {
  SCOPED_TRACE(h.path);
  Result a = m.nfs.getattr(h.handle);
  if (reach == Reach::stale || (reach == Reach::own_or_stale && a.status == NFSERR_STALE)) {
    EXPECT_EQ(a.status, NFSERR_STALE) << "GETATTR reached fileid " << a.attr.fileid << ", size " << a.attr.size;
    if (h.dir) {
      EXPECT_EQ(m.nfs.readdir(h.handle, 0, 4096).status, NFSERR_STALE);
    } else {
      Result r = m.nfs.read(h.handle, 0, 8192);
      EXPECT_EQ(r.status, NFSERR_STALE) << "READ gave \"" << r.data.substr(0, 40) << "...\"";
    }
    return;
  }
  if (a.status != NFS_OK) {
    ADD_FAILURE() << "GETATTR: status " << a.status << " " << m.client.error();
    return;
  }
  EXPECT_EQ(a.attr.fileid, h.fileid);
  if (!h.dir) {
    auto it = files.find(h.path);
    if (it == files.end()) {
      ADD_FAILURE() << "no such file on the host";
      return;
    }
    EXPECT_EQ(a.attr.size, it->second.size());
    Result r = m.nfs.read(h.handle, 0, 8192);
    EXPECT_EQ(r.status, NFS_OK);
    EXPECT_EQ(r.data, it->second);
    return;
  }
  std::vector<std::string> names;
  std::vector<DirEntry> entries;
  if (!m.nfs.list_all(h.handle, 4096, &names, nullptr, &entries)) {
    ADD_FAILURE() << "READDIR: status " << m.nfs.readdir(h.handle, 0, 4096).status << " " << m.client.error();
    return;
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, host_names(drive + "/" + h.path, h.path.find('/') == std::string::npos));
  // Each entry the client holds a handle of has the fileid that handle
  // reaches (unless it is stale: the entry is then another object).
  for (const DirEntry& e : entries) {
    const Held* inside = m.find(h.path + "/" + e.name);
    if (inside == nullptr) continue;
    Result now = m.nfs.getattr(inside->handle);
    if (now.status == NFS_OK) {
      EXPECT_EQ(e.fileid, now.attr.fileid) << e.name;
    }
  }
}

// WRITE of a mark of its own through each file handle, at offset 0, as reach
// allows; a write answered lands in files (the host's bytes are then checked
// against them by the caller). Which mark went through which handle, for a
// failure message.
std::string write_marks(Machine& m, const std::function<Reach(const Held&)>& reach, Files* files) {
  std::string legend = "\nmarks written:";
  int n = 0;
  for (const Held& h : m.held) {
    if (h.dir) continue;
    std::string mark = "<" + std::to_string(++n) + ">";
    legend += " " + mark + " through the handle of " + h.path + ";";
    Reach r = reach(h);
    int status = m.nfs.write(h.handle, 0, mark).status;
    if (r == Reach::own || (r == Reach::own_or_stale && status == NFS_OK)) {
      EXPECT_EQ(status, NFS_OK) << "WRITE " << h.path << " " << m.client.error();
      (*files)[h.path].replace(0, mark.size(), mark);
    } else {
      EXPECT_EQ(status, NFSERR_STALE) << "WRITE " << h.path;
    }
  }
  return legend;
}

// The log lines in which the server speaks of its state file. The wording
// is matched here alone.
std::vector<std::string> state_lines(Server& server) {
  server.line_count();  // takes in what the server has written
  std::vector<std::string> out;
  for (const std::string& l : server.process().lines()) {
    size_t start = l.find_first_not_of(' ');
    if (start != std::string::npos && l.compare(start, 7, "state: ") == 0) out.push_back(l);
  }
  return out;
}

// What a state line says, its numbers left out, so that the lines of two
// starts compare by their kind and not by their counts.
std::string gist(const std::string& line) {
  std::string out;
  for (char c : line) {
    if (c < '0' || c > '9') {
      out += c;
    } else if (out.empty() || out.back() != '#') {
      out += '#';
    }
  }
  return out;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += "\n  " + l;
  return out;
}

// Each test: a server of its own on a fresh drive C: exporting C:\ALPHA and
// C:\DELTA, made before the server starts.
class RestartFixture {
 protected:
  bool start_server() {
    server_.extra_exports = "C:\\ALPHA\nC:\\DELTA\n";
    if (!server_.make_drives()) return false;
    tree_ = make_tree(server_.drive_c, "c");
    return server_.resume();
  }
  std::string default_state() const { return server_.working_dir + "/halvex.state"; }

  Server server_;
  Files tree_;  // what is below the exports on drive C:, as the test expects it
};

// --- Restarts -------------------------------------------------------------

struct RestartCase {
  const char* name;
  int signal;
  // The server starts again in another working directory (its exports file
  // copied there), with HALVEX_STATE naming the same file both times.
  bool another_working_dir;
};

void PrintTo(const RestartCase& c, std::ostream* os) { *os << c.name; }

class Restart : public RestartFixture, public ::testing::TestWithParam<RestartCase> {
 protected:
  void SetUp() override {
    if (GetParam().another_working_dir) {
      state_ = make_temp_dir("state") + "/halvex.state";
      server_.extra_env.push_back("HALVEX_STATE=" + state_);
    }
    ASSERT_TRUE(start_server()) << server_.why();
    if (state_.empty()) state_ = default_state();
  }
  void TearDown() override { EXPECT_TRUE(server_.stop()) << server_.why(); }
  std::string state_;
};

TEST_P(Restart, EveryOldHandleReachesItsOwnObject) {
  const std::string drive = server_.drive_c;
  // Client 1 meets every name but the OTHER.TXT files, renames some and
  // reads them.
  Machine one("127.0.0.1");
  ASSERT_TRUE(one.mount());
  std::vector<std::string> first_walk;
  for (const std::string& p : host_walk(drive, false))
    if (p.find("OTHER.TXT") == std::string::npos) first_walk.push_back(p);
  one.walk(first_walk);
  struct Move {
    const char* from;
    const char* to;
  };
  const Move moves[] = {
      {"ALPHA/SUB/S1.TXT", "ALPHA/SUB/S1B.TXT"},  // within its directory
      {"DELTA/SUB/DEEP/D1.TXT", "DELTA/D1.TXT"},  // a file to another directory
      {"ALPHA/SUB/DEEP", "ALPHA/DEEP"},           // a directory with its files
  };
  for (const Move& m : moves) {
    ASSERT_NO_FATAL_FAILURE(one.rename(m.from, m.to));
    Files moved;
    for (auto& [path, bytes] : tree_) {
      std::string from = m.from;
      bool below = path == from || path.rfind(from + "/", 0) == 0;
      moved[below ? m.to + path.substr(from.size()) : path] = bytes;
    }
    tree_ = moved;
  }
  for (const Held& h : one.held) expect_reaches(one, h, Reach::own, tree_, drive);

  // While the server is down the host removes a file, and replaces two: one
  // removed and made again, one with another file renamed onto its name.
  ASSERT_TRUE(server_.stop(GetParam().signal)) << server_.why();
  EXPECT_TRUE(fs::exists(state_)) << state_;
  const std::string removed = "ALPHA/TWO.TXT", made_again = "ALPHA/DEEP/D2.TXT", renamed_onto = "DELTA/SUB/S2.TXT";
  ASSERT_EQ(unlink((drive + "/" + removed).c_str()), 0);
  tree_.erase(removed);
  ASSERT_EQ(unlink((drive + "/" + made_again).c_str()), 0);
  ASSERT_TRUE(write_file(drive + "/" + made_again, "made again on the host\n"));
  tree_[made_again] = "made again on the host\n";
  ASSERT_EQ(std::rename((drive + "/DELTA/SUB/OTHER.TXT").c_str(), (drive + "/" + renamed_onto).c_str()), 0);
  tree_[renamed_onto] = tree_["DELTA/SUB/OTHER.TXT"];
  tree_.erase("DELTA/SUB/OTHER.TXT");
  auto gone = [&](const Held& h) { return h.path == removed || h.path == made_again || h.path == renamed_onto; };

  if (GetParam().another_working_dir) {
    std::string elsewhere = make_temp_dir("elsewhere");
    fs::copy_file(server_.working_dir + "/exports", elsewhere + "/exports");
    server_.working_dir = elsewhere;
  }
  ASSERT_TRUE(server_.resume()) << server_.why();
  SCOPED_TRACE("after the restart, which said:" + joined(state_lines(server_)));

  // Client 2 meets the names first, the other way round, so that numbers
  // given in order of meeting would name other objects.
  Machine two("127.0.0.2");
  ASSERT_TRUE(two.mount());
  two.walk(host_walk(drive, true));

  for (const Held& h : one.held) {
    if (gone(h)) {
      expect_reaches(one, h, Reach::stale, tree_, drive);
      const Held* now = two.find(h.path);
      if (h.path == removed) {
        EXPECT_EQ(now, nullptr);
      } else if (now != nullptr) {
        EXPECT_NE(now->handle, h.handle) << h.path;
        EXPECT_EQ(one.nfs.read(now->handle, 0, 8192).data, tree_[h.path]) << h.path;
      } else {
        ADD_FAILURE() << "no fresh handle of " << h.path;
      }
      continue;
    }
    expect_reaches(one, h, Reach::own, tree_, drive);
    // Met again, the object has the same fileid, and the same handle where
    // the server never moved it.
    const Held* again = two.find(h.path);
    if (again == nullptr) {
      ADD_FAILURE() << "client 2 has no handle of " << h.path;
      continue;
    }
    EXPECT_EQ(again->fileid, h.fileid) << h.path;
    if (!h.moved) {
      EXPECT_EQ(again->handle, h.handle) << h.path;
    }
    // The same numbers without the object's identity (a handle of an older
    // server) name nothing; with another object's identity they never name
    // the object of the numbers: STALE, or the object of the identity.
    HandleFields older = read_handle(h.handle);
    older.identity = std::string(19, '\0');
    EXPECT_EQ(one.nfs.getattr(make_handle(older)).status, NFSERR_STALE) << h.path;
    const Held* other = nullptr;
    for (size_t i = 1; other == nullptr && i < one.held.size(); ++i) {
      const Held& o = one.held[(&h - one.held.data() + i) % one.held.size()];
      if (o.dir == h.dir && !gone(o)) other = &o;
    }
    ASSERT_NE(other, nullptr);
    Result mixed = one.nfs.getattr(h.handle.substr(0, 13) + other->handle.substr(13));
    if (mixed.status != NFSERR_STALE) {
      EXPECT_EQ(mixed.status, NFS_OK);
      EXPECT_EQ(mixed.attr.fileid, other->fileid) << h.path << " with the identity of " << other->path;
    }
  }
  // Writes through every old file handle land in their own files alone.
  std::string marks = write_marks(
      one, [&](const Held& h) { return gone(h) ? Reach::stale : Reach::own; }, &tree_);
  EXPECT_EQ(differences(tree_, host_files(drive)), "") << marks;
}

INSTANTIATE_TEST_SUITE_P(Signals, Restart,
                         ::testing::Values(RestartCase{"Sigterm", SIGTERM, false},
                                           RestartCase{"Sigkill", SIGKILL, false},
                                           RestartCase{"SigtermInAnotherWorkingDirectory", SIGTERM, true}),
                         [](const ::testing::TestParamInfo<RestartCase>& i) { return std::string(i.param.name); });

// --- A state file that cannot be trusted ----------------------------------

// What the old handles may do after the damage.
enum class OldHandles {
  all_but_the_last_own,  // the handle met last may answer STALE, every other reaches its object
  own_or_stale,
  stale,
};

struct DamageCase {
  const char* name;
  int run_ends_with;  // the signal that ends the run writing the file
  // Done while the server is down; state is the file the run wrote.
  void (*damage)(Server& server, const std::string& state);
  OldHandles old;
  bool writable;  // the server can write its state file afterwards
};

const DamageCase kDamages[] = {
    {"ADirectoryInItsPlace", SIGTERM,
     [](Server&, const std::string& state) {
       std::error_code ec;
       fs::remove(state, ec);
       fs::create_directory(state, ec);
     },
     OldHandles::own_or_stale, false},
    {"CutInItsLastRecord", SIGKILL,
     [](Server&, const std::string& state) {
       std::error_code ec;
       auto size = fs::file_size(state, ec);
       if (!ec && size > 3) fs::resize_file(state, size - 3, ec);
     },
     OldHandles::all_but_the_last_own, true},
    {"CutToHalf", SIGTERM,
     [](Server&, const std::string& state) {
       std::error_code ec;
       auto size = fs::file_size(state, ec);
       if (!ec) fs::resize_file(state, size / 2, ec);
     },
     OldHandles::own_or_stale, true},
    {"RandomBytes", SIGTERM,
     [](Server&, const std::string& state) {
       std::string bytes = read_file(state);
       uint32_t x = 2463534242u;
       for (char& c : bytes) {
         x ^= x << 13;
         x ^= x >> 17;
         x ^= x << 5;
         c = static_cast<char>(x);
       }
       write_file(state, bytes);
     },
     OldHandles::own_or_stale, true},
    {"Empty", SIGTERM, [](Server&, const std::string& state) { write_file(state, ""); }, OldHandles::own_or_stale,
     true},
    {"FirstBytesChanged", SIGTERM,
     [](Server&, const std::string& state) {
       std::string bytes = read_file(state);
       for (size_t i = 0; i < bytes.size() && i < 4; ++i) bytes[i] = static_cast<char>(~bytes[i]);
       write_file(state, bytes);
     },
     OldHandles::own_or_stale, true},
    {"WrittenForOtherDrives", SIGTERM,
     [](Server& server, const std::string&) {
       server.drive_c = make_temp_dir("other-c");
       make_tree(server.drive_c, "other");
     },
     OldHandles::stale, true},
    {"CannotBeWritten", SIGTERM,
     [](Server& server, const std::string&) {
       server.extra_env.push_back("HALVEX_STATE=" + server.working_dir + "/missing/halvex.state");
     },
     OldHandles::own_or_stale, false},
};

void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

class DamagedState : public RestartFixture, public ::testing::TestWithParam<DamageCase> {
 protected:
  void SetUp() override { ASSERT_TRUE(start_server()) << server_.why(); }
  void TearDown() override { EXPECT_TRUE(server_.stop()) << server_.why(); }

  Reach old_reach(const Held& h) const {
    switch (GetParam().old) {
      case OldHandles::all_but_the_last_own:
        return &h == &one_.held.back() ? Reach::own_or_stale : Reach::own;
      case OldHandles::own_or_stale:
        return Reach::own_or_stale;
      case OldHandles::stale:
        return Reach::stale;
    }
    return Reach::stale;
  }
  // After a start: the state lines, the services, the old handles, the
  // handles of the first run on the damaged state (client 2's, met there in
  // the other order), and writes through the old handles.
  void check_run(bool first) {
    SCOPED_TRACE(first ? "the start on the damaged state" : "the start after it");
    EXPECT_TRUE(two_.nfs.null()) << two_.client.error();
    int status = -1;
    std::string root;
    EXPECT_TRUE(two_.client.mnt("/c/ALPHA", &status, &root)) << two_.client.error();
    EXPECT_EQ(status, 0);
    if (first) {
      ASSERT_TRUE(two_.mount());
      two_.walk(host_walk(server_.drive_c, true));
    }
    for (const Held& h : one_.held) expect_reaches(one_, h, old_reach(h), files_[old_drive_], old_drive_);
    Reach this_run = first || GetParam().writable ? Reach::own : Reach::own_or_stale;
    for (const Held& h : two_.held) expect_reaches(two_, h, this_run, files_[server_.drive_c], server_.drive_c);
    std::string marks = write_marks(
        one_, [&](const Held& h) { return old_reach(h); }, &files_[old_drive_]);
    for (const auto& [drive, files] : files_) EXPECT_EQ(differences(files, host_files(drive)), "") << drive << marks;
    // One state line at each start: on a start on the damaged file, or one
    // the server cannot write, another than a start on a whole file gives.
    std::vector<std::string> said = state_lines(server_);
    ASSERT_EQ(said.size(), 1u) << "the state lines:" << joined(said);
    if (first || !GetParam().writable) {
      EXPECT_NE(gist(said[0]), whole_) << said[0];
    } else {
      EXPECT_EQ(gist(said[0]), whole_) << said[0];
    }
  }

  Machine one_{"127.0.0.1"};
  Machine two_{"127.0.0.2"};
  std::string old_drive_;
  std::map<std::string, Files> files_;  // by drive
  std::string whole_;                   // the gist of the state line of a start on a whole file
};

TEST_P(DamagedState, IsSaidOnceAndNoHandleReachesAnotherObject) {
  // What a start on a whole file says.
  ASSERT_TRUE(server_.restart()) << server_.why();
  std::vector<std::string> said = state_lines(server_);
  EXPECT_EQ(said.size(), 1u) << "the state lines:" << joined(said);
  if (!said.empty()) whole_ = gist(said[0]);
  // A real run's state: client 1 meets every name, and the run ends.
  ASSERT_TRUE(one_.mount());
  one_.walk(host_walk(server_.drive_c, false));
  ASSERT_FALSE(one_.held.back().dir) << "the name met last is a file";
  ASSERT_TRUE(server_.stop(GetParam().run_ends_with)) << server_.why();
  const std::string state = default_state();
  std::error_code ec;
  EXPECT_GT(fs::file_size(state, ec), 0u) << "no state written at " << state;

  old_drive_ = server_.drive_c;
  files_[old_drive_] = tree_;
  GetParam().damage(server_, state);
  files_[server_.drive_c] = host_files(server_.drive_c);
  ASSERT_TRUE(server_.resume()) << server_.why();
  ASSERT_NO_FATAL_FAILURE(check_run(true));

  // Once more: what the server kept of the damaged run serves on.
  ASSERT_TRUE(server_.restart()) << server_.why();
  check_run(false);
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedState, ::testing::ValuesIn(kDamages),
                         [](const ::testing::TestParamInfo<DamageCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace e2e
