// The toolkit's own view of DOS drives (see drive_map.hpp).
#include "platform/setupkit/drive_map.hpp"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <vector>

extern char** environ;

namespace setupkit {
namespace {

bool AnyDriveVariable() {
  for (char** e = environ; e && *e; ++e)
    if (std::strncmp(*e, "DOS_DRIVE_", 10) == 0) return true;
  return false;
}

// The entry of directory dir whose name is name, exactly or else ignoring
// case; name itself when there is none.
std::string MatchName(const std::string& dir, const std::string& name) {
  struct stat st;
  if (lstat((dir + "/" + name).c_str(), &st) == 0) return name;
  DIR* d = opendir(dir.c_str());
  if (!d) return name;
  std::string found = name;
  while (dirent* e = readdir(d)) {
    if (strcasecmp(e->d_name, name.c_str()) == 0) {
      found = e->d_name;
      break;
    }
  }
  closedir(d);
  return found;
}

// True when the deepest existing part of path, with its links followed,
// still lies beneath root (a link may lead anywhere on the host).
bool StaysBeneath(const std::string& root, const std::string& path) {
  char real_root[PATH_MAX];
  if (!realpath(root.c_str(), real_root)) return true;  // nothing there to leave
  std::string existing = path;
  char real[PATH_MAX];
  while (!realpath(existing.c_str(), real)) {
    if (existing.size() <= root.size()) return true;
    existing = existing.substr(0, existing.rfind('/'));
  }
  std::string r = real_root, e = real;
  return e == r || (e.rfind(r == "/" ? r : r + "/", 0) == 0);
}

}  // namespace

std::string ProgramFolder() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "";
  buf[n] = 0;
  std::string path(buf);
  size_t slash = path.rfind('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}

namespace {
std::string Unslashed(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}
}  // namespace

std::string DriveRoot(char letter) {
  if (!std::isalpha(static_cast<unsigned char>(letter))) return "";
  char up = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  std::string var = std::string("DOS_DRIVE_") + up;
  if (const char* v = std::getenv(var.c_str()); v && *v) return Unslashed(v);
  if (up == 'A') return ProgramFolder();
  if (up == 'C' && !AnyDriveVariable()) {
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd)) return Unslashed(cwd);
  }
  return "";
}

bool HostPath(const std::string& dos_path, std::string* host) {
  if (dos_path.size() < 3 || dos_path[1] != ':' || (dos_path[2] != '\\' && dos_path[2] != '/'))
    return false;
  std::string root = DriveRoot(dos_path[0]);
  if (root.empty()) return false;
  std::vector<std::string> names;
  std::string name;
  for (size_t i = 3; i <= dos_path.size(); ++i) {
    char c = i < dos_path.size() ? dos_path[i] : '\\';
    if (c != '\\' && c != '/') {
      name += c;
      continue;
    }
    if (name == "..") {
      if (!names.empty()) names.pop_back();
    } else if (!name.empty() && name != ".") {
      names.push_back(name);
    }
    name.clear();
  }
  std::string path = root;
  for (const std::string& n : names) {
    std::string matched = MatchName(path, n);
    path += (path == "/" ? "" : "/") + matched;
  }
  if (!StaysBeneath(root, path)) return false;
  *host = path;
  return true;
}

}  // namespace setupkit
