// DOS calls on paths for the path tests: reading a file whole, and every
// call that takes a path as the rows of one table, for the tests that show a
// path reaches nothing whatever the call.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/dos/dos.hpp"

namespace dos_test {

// The first 256 bytes of the file, or "<error N>" with the DOS error.
inline std::string read_all(const char* path) {
  int16_t h = dos::open(path, dos::OPEN_READ);
  if (h < 0) return "<error " + std::to_string(dos::get_errno()) + ">";
  char buf[256];
  int32_t n = dos::read(h, buf, sizeof buf);
  dos::close(h);
  return std::string(buf, n < 0 ? 0 : n);
}

// Each row makes its call with the path and leaves no handle open; a
// negative result is a refusal, with the reason in dos::get_errno().
struct path_call {
  std::string name;
  std::function<int32_t(const char*)> run;
};

// The renames move the file `file` and the directory `dir` to the path, and
// the path to `moved`; a search looks for every name in the path.
inline std::vector<path_call> every_path_call(const std::string& file, const std::string& dir,
                                              const std::string& moved) {
  auto opened = [](int16_t handle) {
    if (handle >= 0) dos::close(handle);
    return int32_t{handle};
  };
  return {
      {"stat", [](const char* p) { dos::file_status st; return int32_t{dos::stat(p, &st)}; }},
      {"open read", [=](const char* p) { return opened(dos::open(p, dos::OPEN_READ)); }},
      {"open write", [=](const char* p) { return opened(dos::open(p, dos::OPEN_READ_WRITE)); }},
      {"creat", [=](const char* p) { return opened(dos::creat(p, dos::MODE_READ | dos::MODE_WRITE)); }},
      {"unlink", [](const char* p) { return int32_t{dos::unlink(p)}; }},
      {"chmod", [](const char* p) { return int32_t{dos::chmod(p, dos::MODE_READ)}; }},
      {"utime", [](const char* p) {
         dos::utimbuf t{1000000000u, 1000000000u};
         return int32_t{dos::utime(p, &t)};
       }},
      {"mkdir", [](const char* p) { return int32_t{dos::mkdir(p)}; }},
      {"rmdir", [](const char* p) { return int32_t{dos::rmdir(p)}; }},
      {"rename from", [=](const char* p) { return int32_t{dos::rename(p, moved.c_str())}; }},
      {"rename to", [=](const char* p) { return int32_t{dos::rename(file.c_str(), p)}; }},
      {"rename dir to", [=](const char* p) { return int32_t{dos::rename(dir.c_str(), p)}; }},
      {"host_path", [](const char* p) {
         char host[4096];
         return int32_t{dos::host_path(p, host, sizeof host) == 0 ? 0 : -1};
       }},
      {"search", [](const char* p) {
         dos::find_record f;
         std::string pattern = std::string(p) + "\\*.*";
         int16_t r = dos::findfirst(pattern.c_str(), 0x16, &f);
         dos::findclose(&f);
         return int32_t{r == 0 ? 0 : -1};
       }},
  };
}

}  // namespace dos_test
