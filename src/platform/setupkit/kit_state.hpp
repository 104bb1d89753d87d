// What the toolkit holds for the run between calls: the frame, its screen,
// the dialogs on screen and the symbol table. The script, copy list and log
// file keep their own state in their files; TERMINATEFRAME releases it all.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/setupkit/screen.hpp"

namespace setupkit {

struct KitState {
  bool frame_open = false;
  bool install_ready = false;
  std::string caption;
  uint16_t bitmap = 0;
  std::unique_ptr<Screen> screen;
  std::vector<DialogView> shown;  // bottom first
  std::map<std::string, std::string> symbols;
};

KitState& Kit();
std::string Symbol(const std::string& name);

// A line of the toolkit's own in the open log file (none when it is closed).
void LogLine(const std::string& line);

// Releases of the other parts, for TERMINATEFRAME.
void CloseLogFileQuietly();
void ForgetScript();
void ForgetCopyList();

}  // namespace setupkit
