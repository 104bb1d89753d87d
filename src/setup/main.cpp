// Program entry of the installer: the command line as one text, as the
// setup program's entry routine takes it.
#include "platform/setupkit/setupkit.hpp"
#include "setup/nfsset.hpp"

int main(int argc, char** argv) { return SetupMain(setupkit::JoinCommandLine(argc, argv).c_str()); }
