// Program entry of the installer: the command line as one text, as the
// setup program's entry routine takes it; --help, --version and options the
// toolkit does not know are answered before anything is set up.
#include "platform/setupkit/setupkit.hpp"
#include "setup/nfsset.hpp"

int main(int argc, char** argv) {
  std::string line = setupkit::JoinCommandLine(argc, argv);
  if (int status = setupkit::CommandLineStatus(line.c_str()); status >= 0) return status;
  return SetupMain(line.c_str());
}
