// No operation keeps a block behind: its path texts cost none (they are
// composed in place), and whatever else it allocates is released on every
// way out, after success, after a disk error, and when no memory is left.
#include <sys/stat.h>

#include <functional>
#include <string>

#include "common/memory.hpp"
#include "dosfs_fixture.hpp"

namespace {

// Failure injection belongs to the allocator and not to the fixture, so a setting left on would
// reach the teardown and the tests that follow.
class PathRelease : public DosfsTest {
 protected:
  void TearDown() override {
    memory_fail_none();
    DosfsTest::TearDown();
  }
};

// The size stays SATTR_UNCHANGED, while the zero times are real values and give set_attributes
// something to apply.
const sattr kWritable{0644, SATTR_UNCHANGED, SATTR_UNCHANGED, SATTR_UNCHANGED, {0, 0}, {0, 0}};

TEST_F(PathRelease, NoOperationKeepsAPathBlock) {
  drive.write_file("c/a.txt", "abc");
  drive.write_file("c/b.txt", "b");
  drive.write_file("c/ro.txt", "r");
  ::chmod(drive.host("c/ro.txt").c_str(), 0444);
  drive.make_dir("c/full/x");
  // Enter every name first, so that later calls find their entries and
  // make no tree nodes.
  number(c, "full");
  number(c, "b.txt");
  list_directory(c->inode);
  fhandle a = handle_of(c, "a.txt");
  fhandle ro = handle_of(c, "ro.txt");

  struct operation {
    const char* name;
    std::function<int32_t()> run;
  };
  uint8_t buf[16];
  fattr f{};
  const operation operations[] = {
      {"attributes_of", [&] { return attributes_of(object_in(c, "a.txt"), &f); }},
      {"attributes_of missing", [&] { return attributes_of(object_in(c, "none"), &f); }},
      {"set_attributes", [&] { return set_attributes(object_in(c, "a.txt"), &kWritable, &f); }},
      {"set_attributes refused", [&] {
         sattr s = kWritable;
         s.mode = 0444;
         s.size = 1;
         return set_attributes(object_in(c, "ro.txt"), &s, &f);
       }},
      {"fileRead", [&] { return read_through(a, sizeof buf, 0, buf, &f); }},
      {"fileRead refused", [&] { return read_through(ro, sizeof buf, 1u << 31, buf, &f); }},
      {"file_write", [&] { return write_through(a, 3, 0, buf, &f); }},
      {"file_write refused", [&] { return write_through(ro, 3, 0, buf, &f); }},
      {"file_create", [&] { return file_create(object_in(c, "b.txt"), &kWritable, &f); }},
      {"file_create refused", [&] { return file_create(object_in(c, "ro.txt"), &kWritable, &f); }},
      {"file_rename", [&] { return file_rename(object_in(c, "b.txt"), object_in(c, "b.txt")); }},
      {"file_rename refused", [&] { return file_rename(object_in(c, "none"), object_in(c, "b.txt")); }},
      {"file_remove refused", [&] { return file_remove(object_in(c, "ro.txt")); }},
      {"make_directory refused", [&] { return make_directory(object_in(c, "full")); }},
      {"remove_directory refused", [&] { return remove_directory(object_in(c, "full")); }},
      {"list_directory", [&] { return list_directory(c->inode); }},
  };
  for (const auto& op : operations) {
    uint32_t before = memory_blocks_in_use();
    op.run();
    EXPECT_EQ(memory_blocks_in_use(), before) << op.name;
    // Without any memory: the first allocation the operation needs, and
    // every one after it, fails.
    for (uint32_t skip : {0u, 1u}) {
      before = memory_blocks_in_use();
      memory_fail_allocations(skip, 0xFFFFFFFFu);
      op.run();
      memory_fail_none();
      EXPECT_EQ(memory_blocks_in_use(), before) << op.name << " skip " << skip;
    }
  }
}

}  // namespace
