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

#include "platform/dos/dos.hpp"
#include "platform/setupkit/call_log.hpp"
#include "platform/setupkit/drive_map.hpp"
#include "platform/setupkit/fat_names.hpp"
#include "platform/setupkit/setupkit.hpp"

namespace setupkit {
namespace {

bool CanMakeFileIn(const std::string& dir) {
  std::string probe = dir + "/.pelsin-probe-XXXXXX";
  int fd = mkstemp(probe.data());
  if (fd < 0) return false;
  close(fd);
  unlink(probe.c_str());
  return true;
}

// The directory one level up from dir (C:\A\B gives C:\A, C:\A gives
// C:\); empty for a drive's root.
std::string Parent(const std::string& dir) {
  size_t end = dir.size();
  while (end > 3 && (dir[end - 1] == '\\' || dir[end - 1] == '/')) --end;
  if (end <= 3) return "";
  size_t cut = dir.find_last_of("\\/", end - 1);
  return dir.substr(0, cut < 3 ? 3 : cut);
}

bool Writable(const char* directory) {
  if (!directory || !ValidFatDir(directory)) return false;
  // The nearest level of the path that exists decides; levels missing on
  // the way are what FCREATEDIR will make.
  for (std::string dir = directory; !dir.empty(); dir = Parent(dir)) {
    std::string host;
    if (HostPath(dir, &host)) {
      struct stat st;
      if (stat(host.c_str(), &st) == 0) return S_ISDIR(st.st_mode) && CanMakeFileIn(host);
      if (errno != ENOENT) return false;
    } else if (dos::get_errno() != dos::ERROR_NO_PATH) {
      return false;
    }
  }
  return false;
}

// Makes each level of the path in turn through the DOS layer, so existing
// levels are matched as every DOS call matches them.
bool MakeDirectories(const char* directory) {
  if (!directory || !IsDosPath(directory)) return false;
  UseSetupDisk();
  std::string dir = directory;
  for (size_t end = 3; end <= dir.size(); ++end) {
    if (end < dir.size() && dir[end] != '\\' && dir[end] != '/') continue;
    if (dir[end - 1] == '\\' || dir[end - 1] == '/') continue;
    if (dos::mkdir(dir.substr(0, end).c_str()) != 0 && dos::get_errno() != dos::ERROR_EXISTS) return false;
  }
  dos::file_status st;
  return dos::stat(directory, &st) == 0 && (st.mode & dos::MODE_DIRECTORY) != 0;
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
