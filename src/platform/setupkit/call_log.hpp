// The record of toolkit calls: one line per call, "NAME|arg|arg -> result",
// kept in memory and, when a trace file is named, appended to it as made.
#pragma once

#include <initializer_list>
#include <string>

namespace setupkit {

// Names (or, with null, stops using) the trace file. False when it cannot be
// opened.
bool OpenTraceFile(const char* path);
void RecordCall(const char* name, std::initializer_list<std::string> args, const std::string& result = "");
std::string Num(long value);
// Text argument; a null pointer shows as "(null)".
std::string Str(const char* text);

}  // namespace setupkit
