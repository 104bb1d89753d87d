// What a client is told when the DOS layer refuses the call that does a
// procedure's work: every DOS error number against READ (its open, its
// read), WRITE (its open, its write), READDIR (the status of a directory
// the listing found empty), CREATE and RENAME, as the status on the wire.
#include <string>

#include "nfs_fixture.hpp"
#include "platform/dos/dos.hpp"

namespace nfs_test {
namespace {

using dos::failing_call;
using wire::operator+;
using wire::padded;
using wire::units;

// A call of a procedure whose DOS call `fails` is made to fail.
struct column {
  const char* name;
  uint32_t procedure;
  failing_call fails;
};
const column kColumns[] = {
    {"READ (open)", NFSPROC_READ, failing_call::open},
    {"READ (read)", NFSPROC_READ, failing_call::read},
    {"WRITE (open)", NFSPROC_WRITE, failing_call::open},
    {"WRITE (write)", NFSPROC_WRITE, failing_call::write},
    {"READDIR", NFSPROC_READDIR, failing_call::stat},
    {"CREATE", NFSPROC_CREATE, failing_call::creat},
    {"RENAME", NFSPROC_RENAME, failing_call::rename},
};
constexpr int kColumnCount = sizeof kColumns / sizeof kColumns[0];

// A DOS error number and the status each column answers it with.
struct row {
  int16_t dos_error;
  uint32_t status[kColumnCount];
};
const row kRows[] = {
    //                                 READ       WRITE      READDIR CREATE RENAME
    //                                 open read  open write
    {dos::ERROR_NO_FILE,             {70, 2,    70, 2,     70,     2,     2}},
    {dos::ERROR_NO_PATH,             {70, 70,   70, 70,    70,     70,    70}},
    {dos::ERROR_TOO_MANY_OPEN,       {5, 5,     5, 5,      5,      5,     5}},
    {dos::ERROR_ACCESS,              {5, 5,     13, 13,    13,     13,    13}},
    {dos::ERROR_BAD_HANDLE,          {6, 6,     5, 5,      5,      5,     5}},
    {dos::ERROR_INVALID_DRIVE,       {19, 19,   19, 19,    19,     19,    19}},
    {dos::ERROR_CURRENT_DIRECTORY,   {66, 66,   66, 66,    66,     66,    66}},
    {dos::ERROR_NOT_SAME_DEVICE,     {17, 17,   17, 17,    17,     17,    17}},
    {dos::ERROR_TOO_LARGE,           {27, 27,   27, 27,    27,     27,    27}},
    {dos::ERROR_NO_SPACE,            {28, 28,   28, 28,    28,     28,    28}},
    {dos::ERROR_READ_ONLY_MEDIUM,    {30, 30,   30, 30,    30,     30,    30}},
    {dos::ERROR_EXISTS,              {17, 17,   17, 17,    17,     17,    17}},
    {dos::ERROR_NOT_DIRECTORY,       {20, 20,   20, 20,    20,     20,    20}},
    {dos::ERROR_IS_DIRECTORY,        {21, 21,   21, 21,    21,     21,    21}},
    {dos::ERROR_DIR_NOT_EMPTY,       {66, 66,   66, 66,    66,     66,    66}},
};

class DosErrorStatus : public NfsTest {
 protected:
  void SetUp() override {
    NfsTest::SetUp();
    drive.make_dir("c/EMPTY");
    drive.write_file("c/A.TXT", "aaa");
    root_ = mount_handle(add_export(kDriveC, "\\"));
  }
  void TearDown() override {
    dos::fail_next_call(failing_call::none, 0);
    NfsTest::TearDown();
  }
  static bytes name_args(const fhandle& dir, const std::string& name) {
    return handle_bytes(dir) + units({static_cast<uint32_t>(name.size())}) + padded(name);
  }
  bytes args_of(uint32_t procedure) {
    switch (procedure) {
      case NFSPROC_READ:
        return handle_bytes(lookup(root_, "A.TXT")) + units({0, 100, 0});
      case NFSPROC_WRITE:
        return handle_bytes(lookup(root_, "A.TXT")) + units({0, 0, 0, 1}) + padded("x");
      case NFSPROC_READDIR:
        return handle_bytes(lookup(root_, "EMPTY")) + units({0, 1000});
      case NFSPROC_CREATE:
        return name_args(root_, "NEW.TXT") + units({0100644, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
                                                    0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF});
      default:
        return name_args(root_, "A.TXT") + name_args(root_, "B.TXT");
    }
  }
  fhandle root_;
};

TEST_F(DosErrorStatus, EachDosErrorGivesItsStatusOnTheWire) {
  memory_transport transport;
  for (const row& r : kRows) {
    for (int c = 0; c < kColumnCount; ++c) {
      const column& col = kColumns[c];
      SCOPED_TRACE(std::string(col.name) + ", DOS error " + std::to_string(r.dos_error));
      bytes args = args_of(col.procedure);
      now_ms += 10000;  // past every repeat window
      dos::fail_next_call(col.fails, r.dos_error);
      EXPECT_EQ(transport.call(col.procedure, args).status(), r.status[c]);
      dos::fail_next_call(failing_call::none, 0);
      // Nothing of the refused call stays on the drive.
      EXPECT_EQ(drive.read_file("c/A.TXT"), "aaa");
      EXPECT_FALSE(drive.exists("c/NEW.TXT"));
      EXPECT_FALSE(drive.exists("c/B.TXT"));
    }
  }
}

}  // namespace
}  // namespace nfs_test
