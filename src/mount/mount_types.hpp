// Records of the mount protocol (RFC 1094, appendix A).
#pragma once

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
