// Program entry of the server: one instance only, then the application with a
// 50-message queue, running until its main window closes. The command line
// is not read.
#include <cstring>

#include "platform/windows/event_loop.hpp"
#include "platform/windows/single_instance.hpp"
#include "shell/nfs_app.hpp"

int main(int, char** argv) {
  const char* name = argv[0] != nullptr ? std::strrchr(argv[0], '/') : nullptr;
  name = name != nullptr ? name + 1 : (argv[0] != nullptr ? argv[0] : "halvex");
  if (!ClaimSingleInstance(name)) return 1;
  TNFSApp app;
  SetMessageQueue(50);
  return app.Run();
}
