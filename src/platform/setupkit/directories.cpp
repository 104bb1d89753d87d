// FISDIRWRITABLE and FCREATEDIR on the DOS drives.
//
// A directory is writable when a file can really be made in it (the probe
// is removed again): permission bits alone do not tell, for root or on a
// read-only mount. A directory that does not exist yet is writable when its
// nearest existing parent on the drive is, since FCREATEDIR will make it.
// A name DOS could not hold is never writable.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/setupkit/call_log.hpp"
#include "platform/setupkit/drive_map.hpp"
#include "platform/setupkit/fat_names.hpp"
#include "platform/setupkit/host_files.hpp"
#include "platform/setupkit/setupkit.hpp"

namespace setupkit {
namespace {

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CanMakeFileIn(const std::string& dir) {
  std::string probe = dir + "/.pelsin-probe-XXXXXX";
  int fd = mkstemp(probe.data());
  if (fd < 0) return false;
  close(fd);
  unlink(probe.c_str());
  return true;
}

bool Writable(const char* directory) {
  std::string host;
  if (!directory || !ValidFatDir(directory) || !HostPath(directory, &host)) return false;
  std::string root = DriveRoot(directory[0]);
  if (!IsDirectory(root)) return false;
  std::string path = host;
  for (;;) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode) && CanMakeFileIn(path);
    if (errno != ENOENT || path.size() <= root.size()) return false;
    path = path.substr(0, path.rfind('/'));
  }
}

bool MakeDirectories(const char* directory) {
  std::string host;
  if (!directory || !HostPath(directory, &host)) return false;
  std::string root = DriveRoot(directory[0]);
  if (!IsDirectory(root)) return false;
  return MakeHostDirectories(host, root.size());
}

}  // namespace

int16_t FISDIRWRITABLE(const char* directory) {
  int16_t ok = Writable(directory) ? 1 : 0;
  RecordCall("FISDIRWRITABLE", {Str(directory)}, Num(ok));
  return ok;
}

int16_t FCREATEDIR(const char* directory, int16_t mode) {
  int16_t ok = mode == 0 && MakeDirectories(directory) ? 1 : 0;
  RecordCall("FCREATEDIR", {Str(directory), Num(mode)}, Num(ok));
  return ok;
}

}  // namespace setupkit
