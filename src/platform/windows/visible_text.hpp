// Logged texts reach the operator's screen, and some of them carry names sent
// by clients. Before any text is shown, every control character is turned
// into a visible form, so that no client can drive the operator's terminal.
#pragma once

#include <string>

// Bytes 0x00-0x1F become ^@ ... ^_ (ESC is ^[), DEL becomes ^?, bytes from
// 0x80 up become \xNN; every other byte stands as it is.
std::string VisibleText(const char* text);
