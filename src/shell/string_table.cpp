// The texts of the string table, exactly as the program prints them (runs of
// blanks included).
#include "shell/string_table.hpp"

namespace {

// Ids run in blocks: 1 to 5 for the title and client list, 16 to 26 for pmap, 32 to 51 for nfs and
// 65 to 71 for mount. Each format fixes what its callers must pass: %d takes a 16-bit value and
// %ld a 32-bit one, so id 45 wants two strings' worth less than it seems: one string and a 16-bit
// number, while id 46 wants a string and two 32-bit numbers. Id 1 holds a line feed and so prints
// as two lines.
const TStringResource strings[] = {
    {1, "Velmor NFS-Server \nVersion 2.0b"},
    {3, "%-20s  %s"},
    {4, "client addr          directory"},
    {5, "No clients!"},
    {16, "pmap>>>  proc_null"},
    {17, "pmap>>>  register program:  program, prog=%lu, vers=%lu, port=%lu"},
    {18, "pmap>>>  get port: prog=%ld, version=%ld, proto=%ld"},
    {19, "pmap>>> dump: procedure ignored"},
    {20, "pmap>>>  callit: procedure ignored"},
    {21, "pmap>>>  cannot create UDP socket"},
    {22, "pmap>>>  cannot set sock option"},
    {23, "pmap>>>  cannot bind, reason: %d"},
    {24, "pmap>>>  cannot create udp server"},
    {25, "pmap>>>  cannot register service"},
    {26, "pmap>>>  cannot do async select, reason %d"},
    {32, "nfs   >>>  proc null"},
    {33, "nfs   >>>  getattr: name=%s, size=%ld, mode=%lX"},
    {34, "nfs   >>>  setattr: name=%s, size=%ld, mode=%lX"},
    {35, "nfs   >>>  readlink"},
    {36, "nfs   >>> read: %s"},
    {37, "nfs   >>> write: %s"},
    {38, "nfs   >>> create: %Fs/%s"},
    {39, "nfs   >>>  remove: %s"},
    {40, "nfs   >>>  rename: %s to %s"},
    {41, "nfs   >>>  link"},
    {42, "nfs   >>>  symbolic link"},
    {43, "nfs   >>>  make directory: %s"},
    {44, "nfs   >>>  remove directory: %s"},
    {45, "nfs   >>>  look up file: %s in directory inode: %d"},
    {46, "nfs   >>>  read directory %s, at offset %ld, inode %ld"},
    {47, "nfs   >>>  stat file system"},
    {48, "nfs   >>>   cannot set sock option"},
    {49, "nfs   >>>   cannot create socket"},
    {50, "nfs   >>>  cannot create udp service"},
    {51, "nfs   >>>  cannot bind socket, reason: %d"},
    {65, "mount >>>  mounted:   %-15s  client: %s"},
    {66, "mount >>>  unmounted: %-15s  client: %s"},
    {67, "mount >>> cannot create socket"},
    {68, "mount >>> cannot bind socket, reason: %d"},
    {69, "mount >>> cannot create udp service"},
    {70, "mount >>> cannot register service"},
    {71, "mount >>> fatal error: null memory pointer"},
};

}  // namespace

// The count comes from the array, so a new row needs no other change. The extern declaration in
// the header gives this const object external linkage; without that include it would be private to
// this file.
const TStringTable halvex_strings{strings, sizeof strings / sizeof strings[0]};
