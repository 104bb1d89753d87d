// libFuzzer entry points: each input is a client session of datagrams or of
// TCP streams (session_input.hpp) played against the server in this process, which is then put back as it
// was; a malformed reply, a block left allocated or a change outside the
// drives stops the run as a crash would.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "inproc/inproc_server.hpp"
#include "session_input.hpp"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string why;
  if (!inproc::start(&why)) {
    std::fprintf(stderr, "halvex-fuzz: %s\n", why.c_str());
    std::exit(2);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string why;
  bool ok = inproc::run_session(inproc::parse_session(data, size), &why);
  std::string reset_why;
  bool restored = inproc::reset(&reset_why);
  if (!ok || !restored) {
    std::fprintf(stderr, "halvex-fuzz: %s\n", (!ok ? why : reset_why).c_str());
    std::abort();
  }
  return 0;
}
