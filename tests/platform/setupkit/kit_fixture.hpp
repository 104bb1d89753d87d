// A fixture for tests of the setup toolkit and the setup driver: a
// temporary drive (temp_drive.hpp) with drive A: (the setup disk) beside C:
// and D:, and the desktop's data and config homes, all set through the
// environment.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/setupkit/setupkit.hpp"
#include "temp_drive.hpp"

class KitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = drive_.base();
    for (const char* d : {"a", "data", "config", "home"}) drive_.make_dir(d);
    setenv("DOS_DRIVE_A", Host("a").c_str(), 1);
    setenv("XDG_DATA_HOME", Host("data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", Host("config").c_str(), 1);
    setenv("HOME", Host("home").c_str(), 1);
    setupkit::ClearCallLog();
  }

  void TearDown() override {
    setupkit::TERMINATEFRAME();
    unsetenv("DOS_DRIVE_A");
  }

  // Host path of a name under the temporary tree ("c/VELMOR").
  std::string Host(const std::string& rel) const { return drive_.host(rel); }

  void Write(const std::string& rel, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(Host(rel)).parent_path());
    drive_.write_file(rel, text);
  }

  std::string Read(const std::string& rel) const { return drive_.read_file(rel); }

  bool Exists(const std::string& rel) const { return drive_.exists(rel); }

  // Opens the frame with an answer file and readies the install library.
  bool OpenFrame(const std::string& answers = "") {
    Write("answers", answers);
    std::string line = "--answers " + Host("answers");
    return setupkit::INITIALIZEFRAME(line.c_str()) == 1 && setupkit::FINITIALIZEINSTALL(1, 1) == 1;
  }

  // The calls recorded since the last ClearCallLog, without their results.
  static std::vector<std::string> Calls() {
    std::vector<std::string> calls;
    for (const std::string& c : setupkit::CallLog()) calls.push_back(c.substr(0, c.find(" -> ")));
    return calls;
  }

  temp_drive drive_;
  std::string root_;
};
