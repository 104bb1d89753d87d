// The start-up steps of the creation event.
#include "shell/startup.hpp"

#include <cstdlib>
#include <cstring>

#include "dosfs/dosfs.hpp"
#include "exports/export_table.hpp"
#include "inode/inode_tree.hpp"
#include "inode/tree_state.hpp"
#include "pmap/pmap_service.hpp"
#include "shell/services.hpp"
#include "shell/switches.hpp"
#include "shell/tty_win.hpp"

uint16_t limit_transfer_sizes(uint16_t max_udp) {
  uint16_t candidate = static_cast<uint16_t>(max_udp - 308);
  if (candidate < max_transfer_size) {
    max_transfer_size = candidate;
    max_write_size = candidate;
    max_read_size = candidate;
  }
  return max_transfer_size;
}

namespace {

// The switches an administrator sets in the server's environment. Unset or
// empty leaves a switch off; a value that is neither word stops the start, as
// a mistyped value must not quietly give the other behaviour.
struct environment_switch {
  const char* variable;
  const char* on;   // the value that turns it on
  const char* off;  // a value that says off, besides unset or empty; may be null
  bool* flag;
  const char* note;  // printed when on
};

const environment_switch kEnvironmentSwitches[] = {
    {"HALVEX_WRITES", "sync", "async", &commit_writes,
     "MAIN : every WRITE reaches the disk before its reply (HALVEX_WRITES=sync)"},
    {"HALVEX_PORTMAPPER", "system", nullptr, &pmap_beside_system,
     "MAIN : the mappings go to the system port mapper (HALVEX_PORTMAPPER=system)"},
    {"HALVEX_DELETE_READONLY", "yes", "no", &delete_read_only,
     "MAIN : REMOVE deletes read-only files too (HALVEX_DELETE_READONLY=yes)"},
};

}  // namespace

int16_t read_environment_switches(TTTyWin& log) {
  for (const environment_switch& s : kEnvironmentSwitches) {
    const char* value = std::getenv(s.variable);
    *s.flag = false;
    if (value == nullptr || *value == '\0' || (s.off != nullptr && std::strcmp(value, s.off) == 0)) continue;
    if (std::strcmp(value, s.on) != 0) {
      if (s.off != nullptr) {
        log.Print("MAIN : %s=%s is not understood: %s, %s or unset", s.variable, value, s.on, s.off);
      } else {
        log.Print("MAIN : %s=%s is not understood: %s or unset", s.variable, value, s.on);
      }
      return 1;
    }
    *s.flag = true;
    log.Print("%s", s.note);
  }
  return 0;
}

int16_t start_up(TTTyWin& log, HWND main_window, socket_attach_fn attach) {
  winsock::WSADATA data{};
  int16_t error = attach(0x0101, &data);
  if (error != 0) {
    log.Print("MAIN : could not attach to winsock, error %d", error);
    log.ScrollToTop();
    return 1;
  }
  // The library's texts are shown as they are, never used as formats.
  log.Print("%s", data.szDescription);
  log.Print("%s", data.szSystemStatus);
  log.Print("Max Read/Write buffer: %u", data.iMaxUdpDg);
  log.Print("Max recommended read/write buffer size: %u", limit_transfer_sizes(data.iMaxUdpDg));

  if (read_environment_switches(log) != 0) {
    log.ScrollToTop();
    return 1;
  }
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    if (const char* fault = dos::drive_fault(letter)) {
      log.Print("MAIN : drive %c: cannot be served: %s", letter, fault);
      log.ScrollToTop();
      return 1;
    }
  }
  if (tree_init() != 0) {
    log.Print("MAIN : failed to init inode tree");
    log.ScrollToTop();
    return 1;
  }
  const char* state_path = std::getenv("HALVEX_STATE");
  tree_restore(state_path != nullptr && *state_path != '\0' ? state_path : TREE_STATE_DEFAULT);
  if (read_exports() != 0) {
    log.Print("MAIN : failed to init export info");
    log.ScrollToTop();
    return 1;
  }
  shares_begin();
  tree_state_begin();
  PostMessage(main_window, MSG_START_SERVICES, 0, 0);
  return 0;
}
