// DOS (FAT) name rules, and FVALIDFATDIR.
#include "platform/setupkit/fat_names.hpp"

#include <cctype>
#include <cstring>

#include "platform/dos/names.hpp"
#include "platform/setupkit/call_log.hpp"
#include "platform/setupkit/setupkit.hpp"

namespace setupkit {
namespace {

// Judges DOS names by spelling alone. FVALIDFATDIR turns a null directory into 0 and records the
// verdict; ValidFatDir cuts the path at its backslashes and passes each piece to ValidFatName. A
// valid result does not say that the directory exists.
constexpr size_t kMaxDirLength = 66;

bool ValidFatChar(unsigned char c) {
  if (c >= 128) return true;
  if (std::isalnum(c)) return true;
  // strchr also finds the zero that ends its string, so the test of c keeps a zero byte from
  // passing.
  return std::strchr("!#$%&'()-@^_`{}~", c) != nullptr && c != 0;
}

}  // namespace

bool ValidFatName(const std::string& name) {
  // Splits at the first dot; any later dot falls into ext and is refused there, as in "A.B.C".
  size_t dot = name.find('.');
  std::string base = name.substr(0, dot);
  std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
  if (base.empty() || base.size() > 8) return false;
  if (dot != std::string::npos && (ext.empty() || ext.size() > 3)) return false;
  for (unsigned char c : base)
    if (!ValidFatChar(c)) return false;
  for (unsigned char c : ext)
    if (!ValidFatChar(c)) return false;
  return !dos::is_device_name(base.c_str());
}

bool ValidFatDir(const std::string& dir) {
  if (dir.size() < 3 || dir.size() > kMaxDirLength) return false;
  if (!std::isalpha(static_cast<unsigned char>(dir[0])) || dir[1] != ':' || dir[2] != '\\') return false;
  size_t start = 3;
  while (start < dir.size()) {
    size_t end = dir.find('\\', start);
    if (end == std::string::npos) end = dir.size();
    if (!ValidFatName(dir.substr(start, end - start))) return false;
    // For "C:\A\" this gives 5, the size, and the loop ends; a doubled backslash gives an empty
    // name, which fails.
    start = end + 1;
  }
  return true;
}

int16_t FVALIDFATDIR(const char* directory) {
  int16_t ok = directory && ValidFatDir(directory) ? 1 : 0;
  RecordCall("FVALIDFATDIR", {Str(directory)}, Num(ok));
  return ok;
}

}  // namespace setupkit
