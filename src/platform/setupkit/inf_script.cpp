// FOPENINF and the sections of the open installation script.
#include "platform/setupkit/inf_script.hpp"

#include <strings.h>

#include <fstream>
#include <map>

#include "platform/setupkit/call_log.hpp"
#include "platform/setupkit/drive_map.hpp"
#include "platform/setupkit/host_files.hpp"
#include "platform/setupkit/kit_state.hpp"
#include "platform/setupkit/setupkit.hpp"

namespace setupkit {
namespace {

// Keeps the open script in memory as a map from section name to lines. FOPENINF drops the previous
// script and has ReadScript fill the map; ScriptSection copies sections out until ForgetScript
// empties it. NoCase orders the keys, so "[Files]" and "[FILES]" are one section.
struct NoCase {
  bool operator()(const std::string& a, const std::string& b) const {
    return strcasecmp(a.c_str(), b.c_str()) < 0;
  }
};

bool g_open = false;
std::map<std::string, std::vector<std::string>, NoCase> g_sections;

bool ReadScript(const std::string& host) {
  std::ifstream in(host);
  if (!in) return false;
  g_sections.clear();
  std::vector<std::string>* current = nullptr;
  std::string line;
  while (std::getline(in, line)) {
    std::string t = Trim(line);
    if (t.empty() || t[0] == ';') continue;
    if (t.front() == '[' && t.back() == ']') {
      // A repeated heading finds its existing section and adds to it. The pointer stays good
      // because std::map does not move elements when others are inserted.
      current = &g_sections[Trim(t.substr(1, t.size() - 2))];
      continue;
    }
    // Lines before the first heading belong to no section and are dropped.
    if (current) current->push_back(t);
  }
  return !in.bad();
}

}  // namespace

int16_t FOPENINF(const char* path, int16_t check, int16_t condition) {
  std::string host;
  ForgetScript();
  int16_t ok = path && HostPath(path, &host) && ReadScript(host) ? 1 : 0;
  // After a failed read the map may hold some sections; this flag keeps ScriptSection from giving
  // them out.
  g_open = ok;
  RecordCall("FOPENINF", {Str(path), Num(check), Num(condition)}, Num(ok));
  return ok;
}

bool ScriptSection(const std::string& name, std::vector<std::string>* lines) {
  if (!g_open) return false;
  auto it = g_sections.find(name);
  if (it == g_sections.end()) return false;
  *lines = it->second;
  return true;
}

void ForgetScript() {
  g_open = false;
  g_sections.clear();
}

}  // namespace setupkit
