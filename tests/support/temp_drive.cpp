// The temporary drive fixture; see temp_drive.hpp.
#include "temp_drive.hpp"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/dos/dos.hpp"

// Builds a throwaway directory tree that stands in for DOS drives, and lets tests fill and inspect
// it with host calls. The constructor picks a base directory, saves and clears the DOS_DRIVE_
// variables, then sets its own two; the destructor undoes this in reverse and deletes the tree.
// The fixture holds such a drive as a member, so the variables are already in place when SetUp
// runs and stay until after TearDown, which compares descriptor counts.
extern char** environ;

namespace {

bool keeps_user_xattrs(const std::string& dir) {
  std::string probe = dir + "/.xattr-probe";
  std::ofstream(probe).put('x');
  // The temporary stream above closes at the end of its statement, so the probe file already
  // exists here.
  bool ok = ::setxattr(probe.c_str(), "user.test", "1", 1, 0) == 0;
  ::unlink(probe.c_str());
  return ok;
}

std::string make_base(bool* xattrs) {
  const char* candidates[] = {"/tmp", "/var/tmp"};
  std::string chosen;
  for (const char* root : candidates) {
    std::string templ = std::string(root) + "/halvex-drive-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so it needs a writable, null-terminated copy.
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back(0);
    if (::mkdtemp(buf.data()) == nullptr) continue;
    std::string dir(buf.data());
    if (keeps_user_xattrs(dir)) {
      *xattrs = true;
      return dir;
    }
    // The first directory made is kept as a fallback in case no root keeps the attributes; a later
    // one that fails the probe too is removed at once.
    if (chosen.empty()) {
      chosen = dir;
    } else {
      std::filesystem::remove_all(dir);
    }
  }
  *xattrs = false;
  return chosen;
}

void describe(const std::filesystem::path& p, const std::string& name, std::ostringstream& out) {
  struct ::stat st;
  if (::lstat(p.c_str(), &st) != 0) return;
  // The mask keeps the file type bits with the permissions, so a regular file of mode 0644 prints
  // as 100644.
  out << name << " " << std::oct << (st.st_mode & 0177777) << std::dec;
  if (S_ISLNK(st.st_mode)) {
    out << " -> " << std::filesystem::read_symlink(p).string() << "\n";
    return;
  }
  if (S_ISREG(st.st_mode)) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    out << " " << st.st_size << " " << std::hash<std::string>{}(content.str()) << " "
        << st.st_mtim.tv_sec;
  }
  out << "\n";
  if (S_ISDIR(st.st_mode)) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(p)) {
      names.push_back(e.path().filename().string());
    }
    // Directory iteration has no fixed order; sorting makes equal trees give equal text.
    std::sort(names.begin(), names.end());
    for (const auto& n : names) describe(p / n, name + "/" + n, out);
  }
}

}  // namespace

temp_drive::temp_drive() {
  base_ = make_base(&xattrs_);
  std::filesystem::create_directories(c());
  std::filesystem::create_directories(d());
  std::filesystem::create_directories(outside());
  std::vector<std::string> names;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::strncmp(*e, "DOS_DRIVE_", 10) == 0) {
      const char* eq = std::strchr(*e, '=');
      if (eq != nullptr) {
        // "DOS_DRIVE_E=/x" is saved as the pair "DOS_DRIVE_E" and "/x".
        std::string name(*e, static_cast<size_t>(eq - *e));
        saved_env_.emplace_back(name, eq + 1);
        names.push_back(name);
      }
    }
  }
  // Unsetting waits until the walk is over, because unsetenv changes the environ array being
  // walked.
  for (const auto& n : names) ::unsetenv(n.c_str());
  ::setenv("DOS_DRIVE_C", c().c_str(), 1);
  ::setenv("DOS_DRIVE_D", d().c_str(), 1);
}

temp_drive::~temp_drive() {
  ::unsetenv("DOS_DRIVE_C");
  ::unsetenv("DOS_DRIVE_D");
  // Runs after the two unsets, so a C or D value from before the test comes back.
  for (const auto& [name, value] : saved_env_) ::setenv(name.c_str(), value.c_str(), 1);
  // Read-only files and directories do not stop root, but give the owner
  // write permission back so the removal works for anyone.
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(base_, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // chmod follows links, so a link is skipped to leave its target's mode alone. A directory gets
    // its mode here before the increment descends into it.
    if (!it->is_symlink()) ::chmod(it->path().c_str(), 0755);
  }
  std::filesystem::remove_all(base_, ec);
}

void temp_drive::write_file(const std::string& relative, const std::string& content) const {
  std::ofstream out(host(relative), std::ios::binary | std::ios::trunc);
  out << content;
}

std::string temp_drive::read_file(const std::string& relative) const {
  std::ifstream in(host(relative), std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

bool temp_drive::exists(const std::string& relative) const {
  struct ::stat st;
  return ::lstat(host(relative).c_str(), &st) == 0;
}

void temp_drive::make_dir(const std::string& relative) const {
  std::filesystem::create_directories(host(relative));
}

bool temp_drive::set_dos_attrib(const std::string& relative, const std::string& text) const {
  return ::setxattr(host(relative).c_str(), "user.DOSATTRIB", text.data(), text.size(), 0) == 0;
}

std::string temp_drive::snapshot(const std::string& relative) const {
  std::ostringstream out;
  describe(relative.empty() ? std::filesystem::path(base_) : std::filesystem::path(host(relative)),
           ".", out);
  return out.str();
}

int open_fd_count() {
  int count = 0;
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return -1;
  while (struct dirent* e = ::readdir(dir)) {
    if (e->d_name[0] != '.') ++count;
  }
  ::closedir(dir);
  // With 0, 1 and 2 open, the loop counts 4 and the result is 3.
  return count - 1;  // the descriptor of this listing
}

void temp_drive_test::SetUp() {
  const char* tz = std::getenv("TZ");
  had_tz_ = tz != nullptr;
  // Copied before unsetenv, which may invalidate the pointer from getenv.
  if (had_tz_) tz_ = tz;
  ::unsetenv("TZ");
  dos::tzset();
  // The drive directories the DOS layer keeps open are not the test's.
  dos::close_drives();
  fds_ = open_fd_count();
}

void temp_drive_test::TearDown() {
  dos::close_drives();
  EXPECT_EQ(open_fd_count(), fds_) << "the test left a descriptor open";
  if (had_tz_) {
    ::setenv("TZ", tz_.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  dos::tzset();
}
