// DOS (FAT) name rules: what a directory path or a file name may be.
#pragma once

#include <string>

namespace setupkit {

// One name: 1 to 8 characters, optionally "." and 1 to 3 more; letters,
// digits, characters 128 and up and ! # $ % & ' ( ) - @ ^ _ ` { } ~; no
// reserved device name of the DOS layer (dos::is_device_name) with or
// without an extension.
bool ValidFatName(const std::string& name);

// A directory: "X:\" and names separated by single "\", an optional "\" at
// the end, at most 66 characters in all.
bool ValidFatDir(const std::string& dir);

}  // namespace setupkit
