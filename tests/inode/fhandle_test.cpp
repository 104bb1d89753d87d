// The byte layout of file handles.
#include "inode/fhandle.hpp"

#include <gtest/gtest.h>

namespace {

TEST(FileHandle, BytesAreLowByteFirstThenReadOnlyThenZeros) {
  fhandle h = fhandle_make({0x04030201u, 0x80706050u, 0x0C0B0A09u, 1});
  const uint8_t expected[FHSIZE] = {1, 2, 3, 4, 0x50, 0x60, 0x70, 0x80, 9, 10, 11, 12, 1};
  for (int i = 0; i < FHSIZE; ++i) EXPECT_EQ(h.data[i], expected[i]) << i;
}

TEST(FileHandle, ReadGivesBackWhatWasMade) {
  const fhandle_fields cases[] = {
      {0, 1, 0, 0},                 // root of a whole drive
      {1, 2, 1, 1},                 // an exported directory, read-only
      {2, 16001, 1, 0},             // a file
      {7999, 0xFFFFFFFFu, 7999, 1},
  };
  for (const fhandle_fields& c : cases) {
    fhandle_fields got = fhandle_read(fhandle_make(c));
    EXPECT_EQ(got.dir_inode, c.dir_inode);
    EXPECT_EQ(got.object_id, c.object_id);
    EXPECT_EQ(got.export_parent, c.export_parent);
    EXPECT_EQ(got.read_only, c.read_only);
  }
}

}  // namespace
