// Drive free space in DOS's figures: 512-byte sectors, 64 sectors to the
// cluster, at most 65535 clusters, which is how DOS reports a drive larger
// than the largest FAT16 drive (2 GB).
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstring>

#include "platform/dos/host.hpp"

namespace dos {

namespace {

constexpr uint64_t kSectorBytes = 512;
constexpr uint64_t kSectorsPerCluster = 64;
constexpr uint64_t kMostClusters = 65535;

uint16_t clusters(uint64_t bytes) {
  uint64_t n = bytes / (kSectorBytes * kSectorsPerCluster);
  return static_cast<uint16_t>(n > kMostClusters ? kMostClusters : n);
}

}  // namespace

int16_t getdiskfree(uint16_t drive, diskfree* info) {
  std::memset(info, 0, sizeof *info);
  if (drive > 26) {
    fail(ERROR_INVALID_DRIVE);
    return ERROR_INVALID_DRIVE;
  }
  char letter = (drive == 0) ? 'C' : static_cast<char>('A' + drive - 1);
  bool kept;
  int fd = open_drive(letter, &kept);
  struct statvfs fs;
  bool ok = fd >= 0 && ::fstatvfs(fd, &fs) == 0;
  if (fd >= 0 && !kept) ::close(fd);
  if (!ok) {
    fail(ERROR_INVALID_DRIVE);
    return ERROR_INVALID_DRIVE;
  }
  info->total_clusters = clusters(static_cast<uint64_t>(fs.f_blocks) * fs.f_frsize);
  info->avail_clusters = clusters(static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize);
  info->sectors_per_cluster = static_cast<uint16_t>(kSectorsPerCluster);
  info->bytes_per_sector = static_cast<uint16_t>(kSectorBytes);
  return 0;
}

}  // namespace dos
