// Free space in DOS's FAT16 figures.
#include <sys/statvfs.h>

#include "platform/dos/dos.hpp"
#include "support/temp_drive.hpp"

namespace {

// Reads the host's own figures with statvfs and checks that getdiskfree turns them into clusters,
// and that it refuses drives that are not there.
class DiskFree : public temp_drive_test {};

TEST_F(DiskFree, ALargeDriveIsClampedToTheLargestFat16Figures) {
  struct statvfs fs;
  ASSERT_EQ(::statvfs(drive.c().c_str(), &fs), 0);
  uint64_t total = static_cast<uint64_t>(fs.f_blocks) * fs.f_frsize;
  uint64_t avail = static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize;
  dos::diskfree info;
  ASSERT_EQ(dos::getdiskfree(3, &info), 0);  // C:
  EXPECT_EQ(info.bytes_per_sector, 512);
  EXPECT_EQ(info.sectors_per_cluster, 64);
  // A cluster is 512 * 64 = 32768 bytes: 1 GiB makes 32768 clusters, while 4 GiB would make 131072
  // and is cut to 65535.
  EXPECT_EQ(info.total_clusters, std::min<uint64_t>(total / 32768, 65535));
  EXPECT_EQ(info.avail_clusters, std::min<uint64_t>(avail / 32768, 65535));
  dos::diskfree by_default;
  ASSERT_EQ(dos::getdiskfree(0, &by_default), 0);
  EXPECT_EQ(by_default.total_clusters, info.total_clusters);
}

TEST_F(DiskFree, ADriveThatDoesNotExistReportsNoSectors) {
  dos::diskfree info;
  // With C: as 3, these are E:, Z: and a number past the last letter.
  for (uint16_t drive_number : {5, 26, 27}) {
    EXPECT_EQ(dos::getdiskfree(drive_number, &info), dos::ERROR_INVALID_DRIVE);
    EXPECT_EQ(info.sectors_per_cluster, 0);
    EXPECT_EQ(dos::get_errno(), dos::ERROR_INVALID_DRIVE);
  }
}

}  // namespace
