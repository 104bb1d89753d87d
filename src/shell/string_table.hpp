// The program's string table: the formats of the services' routine trace
// lines and of the client list, by id.
#pragma once

#include "platform/windows/string_resource.hpp"

extern const TStringTable halvex_strings;
