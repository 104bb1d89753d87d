// A scripted port mapper on 127.0.0.1:111 for the tests of the client of the
// system's port mapper: it runs on a thread of its own over the host's
// sockets (so that it shares nothing with the socket layer under test),
// records every call and answers as its script says. The host's socket
// headers stay in its own file: they clash with the socket layer's names.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace pmap_test {

// One call the port mapper saw: procedure and the mapping argument.
struct seen_call {
  uint32_t procedure, prog, vers, prot, port;
  bool operator==(const seen_call&) const = default;
};

// How it answers.
struct script {
  uint32_t set_answer = 1;
  uint32_t getport_answer = 0;
  bool drop_first_set = false;     // the first SET's answer is "lost"
  bool stray_before_each = false;  // an answer to another xid comes first
};

class ScriptedPortMapper {
 public:
  explicit ScriptedPortMapper(script how);
  ~ScriptedPortMapper();
  // False when port 111 could not be had.
  bool bound() const;
  std::vector<seen_call> calls() const;

 private:
  struct state;
  std::unique_ptr<state> state_;
};

}  // namespace pmap_test
