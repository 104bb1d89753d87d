// Program entry of the server: its few arguments, then one instance only,
// then the application with a 50-message queue, running until its main
// window closes. Everything else it is told comes from the exports file and
// the environment.
#include <cstdio>
#include <cstring>

#include "platform/windows/event_loop.hpp"
#include "platform/windows/single_instance.hpp"
#include "shell/nfs_app.hpp"

namespace {

const char kUsage[] =
    "usage: halvex [--help | --version]\n"
    "The Velmor NFS version 2 server: serves the directories named in the file\n"
    "`exports` in its working directory over UDP and TCP ports 111 (port mapper),\n"
    "1058 (mount) and 2049 (NFS). It reads no other argument; it reads:\n"
    "  exports                 export lines: DRIVE:PATH [CLIENT [(RO)]]...\n"
    "  DOS_DRIVE_X=DIR         the host directory of drive X: (none set: C: is\n"
    "                          the working directory)\n"
    "  TZ                      DOS time zone, e.g. EST5EDT (the default)\n"
    "  HALVEX_PORTMAPPER=system  register with the system's rpcbind instead of\n"
    "                          taking port 111\n"
    "  HALVEX_WRITES=async     WRITE replies before the data is on the disk (the\n"
    "                          default, sync: every WRITE on the disk first)\n"
    "  HALVEX_DELETE_READONLY=yes  REMOVE deletes read-only files too\n"
    "  HALVEX_CHARSET=SET      the clients' names: ascii (the default), latin1,\n"
    "                          cp437 or cp850\n"
    "  HALVEX_STATE=FILE       the state file that keeps file handles across\n"
    "                          restarts (default: halvex.state)\n"
    "On a terminal it shows its log and menus (F10); otherwise it writes its log\n"
    "to standard output and takes menu commands from standard input.\n";

// The exit status for the arguments, or -1 to go on and serve.
int arguments(int argc, char** argv) {
  if (argc <= 1) return -1;
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("halvex %s\n", HALVEX_VERSION);
    return 0;
  }
  std::fprintf(stderr, "halvex: unknown argument %s\n%s", argv[1], kUsage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (int status = arguments(argc, argv); status >= 0) return status;
  const char* name = argv[0] != nullptr ? std::strrchr(argv[0], '/') : nullptr;
  name = name != nullptr ? name + 1 : (argv[0] != nullptr ? argv[0] : "halvex");
  if (!ClaimSingleInstance(name)) return 1;
  TNFSApp app;
  SetMessageQueue(50);
  return app.Run();
}
