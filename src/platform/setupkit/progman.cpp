// Program groups and items as the desktop's menu entries (freedesktop menu
// and desktop entry files).
//
// A group is a submenu: $XDG_CONFIG_HOME/menus/applications-merged/ID.menu
// names it and lists its items in the order they were made, and
// $XDG_DATA_HOME/desktop-directories/ID.directory gives its name. An item
// is $XDG_DATA_HOME/applications/ID/ITEM.desktop (desktop file id
// "ID-ITEM.desktop"). ID is "pelsin-" and the group name, ITEM the item
// title, both with every character other than letters, digits, "." and "-"
// written as "_" and two hex digits, so distinct names never share a file.
// XDG_DATA_HOME defaults to ~/.local/share, XDG_CONFIG_HOME to ~/.config.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cctype>

#include "platform/setupkit/call_log.hpp"
#include "platform/setupkit/host_files.hpp"
#include "platform/setupkit/item_command.hpp"
#include "platform/setupkit/setupkit.hpp"

namespace setupkit {
namespace {

std::string BaseDir(const char* variable, const char* fallback) {
  const char* v = std::getenv(variable);
  if (v && v[0] == '/') return v;
  const char* home = std::getenv("HOME");
  if (!home || home[0] != '/') return "";
  return std::string(home) + "/" + fallback;
}

std::string Escape(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '.' || c == '-') {
      out += char(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "_%02X", c);
      out += hex;
    }
  }
  return out;
}

struct GroupFiles {
  std::string id;
  std::string menu, directory_entry, items_dir;
};

bool Locate(const std::string& group, GroupFiles* g) {
  std::string data = BaseDir("XDG_DATA_HOME", ".local/share");
  std::string config = BaseDir("XDG_CONFIG_HOME", ".config");
  if (group.empty() || data.empty() || config.empty()) return false;
  g->id = "pelsin-" + Escape(group);
  g->menu = config + "/menus/applications-merged/" + g->id + ".menu";
  g->directory_entry = data + "/desktop-directories/" + g->id + ".directory";
  g->items_dir = data + "/applications/" + g->id;
  return true;
}

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

bool MakeParent(const std::string& path) { return MakeHostDirectories(path.substr(0, path.rfind('/')), 0); }

// The desktop file ids the group's menu includes, in order.
std::vector<std::string> MenuItems(const std::string& menu_text) {
  std::vector<std::string> ids;
  size_t include = menu_text.find("<Include>"), end = menu_text.find("</Include>");
  if (include == std::string::npos || end == std::string::npos) return ids;
  const std::string open = "<Filename>", close = "</Filename>";
  for (size_t pos = menu_text.find(open, include); pos != std::string::npos && pos < end;
       pos = menu_text.find(open, pos + 1)) {
    size_t start = pos + open.size(), stop = menu_text.find(close, start);
    if (stop == std::string::npos) break;
    ids.push_back(menu_text.substr(start, stop - start));
  }
  return ids;
}

std::string MenuText(const GroupFiles& g, const std::vector<std::string>& ids) {
  // The document type line is the published public and system identifier of
  // the freedesktop.org menu file format, which menu readers expect verbatim.
  std::string t =
      "<!DOCTYPE Menu PUBLIC \"-//freedesktop//DTD Menu 1.0//EN\"\n"
      " \"http://www.freedesktop.org/standards/menu-spec/menu-1.0.dtd\">\n"
      "<!-- Program group made by pelsin. -->\n"
      "<Menu>\n"
      "  <Name>Applications</Name>\n"
      "  <Menu>\n"
      "    <Name>" + g.id + "</Name>\n"
      "    <Directory>" + g.id + ".directory</Directory>\n"
      "    <Include>\n";
  for (const std::string& id : ids) t += "      <Filename>" + id + "</Filename>\n";
  t += "    </Include>\n    <Layout>\n";
  for (const std::string& id : ids) t += "      <Filename>" + id + "</Filename>\n";
  t += "      <Merge type=\"all\"/>\n    </Layout>\n  </Menu>\n</Menu>\n";
  return t;
}

bool CreateGroup(const std::string& group) {
  GroupFiles g;
  if (!Locate(group, &g)) return false;
  if (!MakeParent(g.menu) || !MakeParent(g.directory_entry) || !MakeHostDirectories(g.items_dir, 0))
    return false;
  std::string entry = "[Desktop Entry]\nType=Directory\nName=" + DesktopString(group) + "\n";
  if (!WriteFileWhole(g.directory_entry, entry)) return false;
  return Exists(g.menu) || WriteFileWhole(g.menu, MenuText(g, {}));
}

bool CreateItem(const std::string& group, const std::string& title, const std::string& command, int16_t mode) {
  GroupFiles g;
  std::string menu;
  ItemCommand cmd;
  if (title.empty() || !Locate(group, &g) || !ReadFileWhole(g.menu, &menu) ||
      !TranslateItemCommand(command, &cmd))
    return false;
  std::string item = Escape(title);
  std::string file = g.items_dir + "/" + item + ".desktop";
  std::string id = g.id + "-" + item + ".desktop";
  std::vector<std::string> ids = MenuItems(menu);
  bool listed = false;
  for (const std::string& i : ids) listed = listed || i == id;
  if (listed && Exists(file) && !(mode & cmoOverwrite)) return true;
  std::string entry = "[Desktop Entry]\nType=Application\nName=" + DesktopString(title) +
                      "\nComment=" + DesktopString(command) + "\nExec=" + DesktopExec(cmd.argv) +
                      "\nTerminal=" + (cmd.terminal ? "true" : "false") + "\n";
  if (!cmd.directory.empty()) entry += "Path=" + DesktopString(cmd.directory) + "\n";
  if (!MakeHostDirectories(g.items_dir, 0) || !WriteFileWhole(file, entry)) return false;
  if (!listed) ids.push_back(id);
  return listed || WriteFileWhole(g.menu, MenuText(g, ids));
}

}  // namespace

int16_t FCREATEPROGMANGROUP(const char* group, const char* path, int16_t mode) {
  int16_t ok = group && CreateGroup(group) ? 1 : 0;
  RecordCall("FCREATEPROGMANGROUP", {Str(group), Str(path), Num(mode)}, Num(ok));
  return ok;
}

int16_t FSHOWPROGMANGROUP(const char* group, const char* show_command, int16_t mode) {
  GroupFiles g;
  char* end = nullptr;
  long show = show_command ? std::strtol(show_command, &end, 10) : -1;
  bool ok = group && Locate(group, &g) && Exists(g.menu) && end && *end == 0 && end != show_command &&
            show >= 0 && show <= 10;
  RecordCall("FSHOWPROGMANGROUP", {Str(group), Str(show_command), Num(mode)}, Num(ok));
  return ok ? 1 : 0;
}

int16_t FCREATEPROGMANITEM(const char* group, const char* title, const char* command, int16_t mode) {
  int16_t ok = group && title && command && CreateItem(group, title, command, mode) ? 1 : 0;
  RecordCall("FCREATEPROGMANITEM", {Str(group), Str(title), Str(command), Num(mode)}, Num(ok));
  return ok;
}

}  // namespace setupkit
