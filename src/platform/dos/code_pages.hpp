// The host's names are UTF-8; a client's are bytes of the clients' set
// (names.hpp). A host name is shown to clients in their set when every one
// of its characters is in it and DOS can hold the result; a name the client
// makes is made on the host in UTF-8. A host name that is not valid UTF-8,
// or holds a character the set lacks, is shown under an alias (aliases.hpp).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/dos/names.hpp"

namespace dos {

// The Unicode character of a byte of the set; 0 for a byte the set holds no
// character at (above 0x7F in ascii, Latin-1's C1 controls 0x80 to 0x9F).
uint32_t unicode_of(charset set, uint8_t byte);
// The byte of the set for a Unicode character; false when the set lacks it.
bool byte_of(charset set, uint32_t code_point, uint8_t* byte);

// One UTF-8 character at p (a shortest form, no surrogate, at most
// U+10FFFF), its length in *length; false for an invalid sequence, with
// *length 1.
bool next_utf8(const char* p, uint32_t* code_point, size_t* length);

// The client's spelling of a host name into out (size bytes): true when the
// name is valid UTF-8, every character is in the clients' set and DOS can
// hold the result (dos_can_hold); false when the name needs an alias.
bool client_spelling(const char* host, char* out, size_t size);
// The host's spelling (UTF-8) of a client's name into out (size bytes);
// false when it does not fit.
bool host_name_of(const char* client, char* out, size_t size);

}  // namespace dos
