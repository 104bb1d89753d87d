// A DOS drive in a temporary directory, for every test that needs one.
//
// A temp_drive makes a fresh directory with three folders: "c" (drive C:),
// "d" (drive D:) and "outside" (beside the drives, for tests that must show
// nothing outside a drive is touched). It points DOS_DRIVE_C and DOS_DRIVE_D
// at the first two, hides every other DOS_DRIVE_* variable, and on
// destruction restores the environment and removes the directory. The base
// is chosen where the file system keeps user.* extended attributes (/tmp,
// else /var/tmp), so hidden and system files can be made; when none does,
// xattrs() is false and tests of those attributes skip.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

class temp_drive {
 public:
  temp_drive();
  ~temp_drive();
  temp_drive(const temp_drive&) = delete;
  temp_drive& operator=(const temp_drive&) = delete;

  const std::string& base() const { return base_; }
  std::string c() const { return base_ + "/c"; }
  std::string d() const { return base_ + "/d"; }
  std::string outside() const { return base_ + "/outside"; }
  // Host path of a name below the base ("c/USERS/a.txt").
  std::string host(const std::string& relative) const { return base_ + "/" + relative; }

  // Host-side helpers, all relative to the base; they bypass the DOS layer.
  void write_file(const std::string& relative, const std::string& content) const;
  std::string read_file(const std::string& relative) const;
  bool exists(const std::string& relative) const;
  void make_dir(const std::string& relative) const;
  // Sets user.DOSATTRIB to text such as "0x22"; false when not kept.
  bool set_dos_attrib(const std::string& relative, const std::string& text) const;
  bool xattrs() const { return xattrs_; }

  // Every object below relative (names, kinds, modes, sizes, contents, link
  // targets), as one text: two equal snapshots mean an unchanged tree.
  std::string snapshot(const std::string& relative = "") const;

 private:
  std::string base_;
  bool xattrs_ = false;
  std::vector<std::pair<std::string, std::string>> saved_env_;  // DOS_DRIVE_* variables set before
};

// Descriptors open in this process now (for tests that none is leaked).
int open_fd_count();

// GoogleTest fixture over a temp_drive: TZ is unset for the test (DOS's
// default zone, EST5EDT) and restored after, and the test fails when it
// leaves a descriptor open (the drive directories the DOS layer keeps open
// are closed before each count).
class temp_drive_test : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  temp_drive drive;

 private:
  int fds_ = 0;
  bool had_tz_ = false;
  std::string tz_;
};
