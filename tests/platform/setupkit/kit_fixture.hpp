// A fixture for tests of the setup toolkit and the setup driver: a
// temporary tree with drive A: (the setup disk) and drive C:, and the
// desktop's data and config homes, all set through the environment.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/setupkit/setupkit.hpp"

extern char** environ;

class KitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/setupkit-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    for (const char* d : {"a", "c", "data", "config", "home"}) std::filesystem::create_directory(root_ + "/" + d);
    std::vector<std::string> drives;
    for (char** e = environ; *e; ++e)
      if (std::string(*e).rfind("DOS_DRIVE_", 0) == 0) drives.push_back(std::string(*e).substr(0, 11));
    for (const std::string& d : drives) unsetenv(d.c_str());
    setenv("DOS_DRIVE_A", (root_ + "/a").c_str(), 1);
    setenv("DOS_DRIVE_C", (root_ + "/c").c_str(), 1);
    setenv("XDG_DATA_HOME", (root_ + "/data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root_ + "/config").c_str(), 1);
    setenv("HOME", (root_ + "/home").c_str(), 1);
    setupkit::ClearCallLog();
  }

  void TearDown() override {
    setupkit::TERMINATEFRAME();
    std::filesystem::remove_all(root_);
  }

  // Host path of a name under the temporary tree ("c/VELMOR").
  std::string Host(const std::string& rel) const { return root_ + "/" + rel; }

  void Write(const std::string& rel, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(Host(rel)).parent_path());
    std::ofstream(Host(rel)) << text;
  }

  std::string Read(const std::string& rel) const {
    std::ifstream in(Host(rel));
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  bool Exists(const std::string& rel) const { return std::filesystem::exists(Host(rel)); }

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

  std::string root_;
};
