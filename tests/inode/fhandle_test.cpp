// The byte layout of file handles.
#include "inode/fhandle.hpp"

#include <gtest/gtest.h>

namespace {

TEST(FileHandle, BytesAreLowByteFirstThenReadOnlyThenTheIdentity) {
  fhandle h = fhandle_make({0x04030201u, 0x80706050u, 0x0C0B0A09u, 1,
                            {3, 0x1817161514131211u, 0x2827262524232221u}});
  const uint8_t expected[FHSIZE] = {1, 2, 3, 4, 0x50, 0x60, 0x70, 0x80, 9, 10, 11, 12, 1,
                                    FHANDLE_FORMAT, 3,
                                    0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18,
                                    0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0};
  for (int i = 0; i < FHSIZE; ++i) EXPECT_EQ(h.data[i], expected[i]) << i;
}

TEST(FileHandle, ReadGivesBackWhatWasMade) {
  const fhandle_fields cases[] = {
      {0, 1, 0, 0, {3, 2, 0}},                      // root of a whole drive, no birth times
      {1, 2, 1, 1, {3, 77, 1700000000123456789u}},  // an exported directory, read-only
      {2, 16001, 1, 0, {26, 0xFFFFFFFFFFFFFFFFu, 1}},  // a file
      {7999, 0xFFFFFFFFu, 7999, 1, {1, 1, 0xFFFFFFFFFFFFFFFFu}},
  };
  for (const fhandle_fields& c : cases) {
    fhandle_fields got = fhandle_read(fhandle_make(c));
    EXPECT_EQ(got.dir_inode, c.dir_inode);
    EXPECT_EQ(got.object_id, c.object_id);
    EXPECT_EQ(got.export_parent, c.export_parent);
    EXPECT_EQ(got.read_only, c.read_only);
    EXPECT_EQ(got.format, FHANDLE_FORMAT);
    EXPECT_EQ(got.identity.drive, c.identity.drive);
    EXPECT_EQ(got.identity.file_id, c.identity.file_id);
    EXPECT_EQ(got.identity.birth, c.identity.birth);
  }
}

// A handle of a server that put no identity into its handles reads as of
// no format.
TEST(FileHandle, OlderHandlesHaveNoFormat) {
  fhandle old{};
  old.data[4] = 2;
  EXPECT_EQ(fhandle_read(old).format, 0);
}

}  // namespace
