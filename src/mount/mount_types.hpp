// Records of the mount protocol (RFC 1094, appendix A).
#pragma once

#include <cstdint>

struct groupnode {
  char* gr_name;
  groupnode* gr_next;
};

struct exportnode {
  char* ex_dir;
  groupnode* ex_groups;
  exportnode* ex_next;
};

struct mountbody {
  char* ml_hostname;
  char* ml_directory;
  mountbody* ml_next;
};

// The DUMP reply: the first count records of list, then the list's end, so
// that a reply cut short of the list is still a whole list.
struct mountlist_head {
  mountbody* list;
  uint16_t count;
};
