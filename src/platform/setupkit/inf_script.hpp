// The installation script: a text file of sections.
//
//   ; comment
//   [Files]
//   halvex
//   halvex.txt
//
// A section starts at "[NAME]" (names compare ignoring case) and holds the
// lines up to the next section; blank lines and lines starting with ";" are
// left out, and blanks around a line are trimmed.
#pragma once

#include <string>
#include <vector>

namespace setupkit {

// The lines of a section of the open script; false when no script is open
// or it has no such section.
bool ScriptSection(const std::string& name, std::vector<std::string>* lines);

}  // namespace setupkit
