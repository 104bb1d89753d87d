// The start-up steps of the creation event.
#include "shell/startup.hpp"

#include <cstdlib>
#include <cstring>

#include "dosfs/dosfs.hpp"
#include "exports/export_table.hpp"
#include "inode/inode_tree.hpp"
#include "inode/tree_state.hpp"
#include "platform/dos/names.hpp"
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

// The switches an administrator sets in the server's environment, each a
// table of the words it takes. Unset or empty gives the switch's default; a
// value that is none of its words stops the start, as a mistyped value must
// not quietly give another behaviour.
struct switch_word {
  const char* word;
  bool value;
  const char* note;  // printed when the word is given; may be null
};

struct environment_switch {
  const char* variable;
  bool* flag;
  bool start_value;  // unset or empty
  switch_word words[2];  // a word of null: none
};

const environment_switch kEnvironmentSwitches[] = {
    {"HALVEX_WRITES", &commit_writes, true,
     {{"sync", true, "MAIN : every WRITE reaches the disk before its reply (HALVEX_WRITES=sync)"},
      {"async", false,
       "MAIN : WRITE replies leave before their data is on the disk: a host crash can lose what clients "
       "were told is written (HALVEX_WRITES=async)"}}},
    {"HALVEX_PORTMAPPER", &pmap_beside_system, false,
     {{"system", true, "MAIN : the mappings go to the system port mapper (HALVEX_PORTMAPPER=system)"},
      {nullptr, false, nullptr}}},
    {"HALVEX_DELETE_READONLY", &delete_read_only, false,
     {{"yes", true, "MAIN : REMOVE deletes read-only files too (HALVEX_DELETE_READONLY=yes)"},
      {"no", false, nullptr}}},
};

const switch_word* word_of(const environment_switch& s, const char* value) {
  for (const switch_word& w : s.words) {
    if (w.word != nullptr && std::strcmp(value, w.word) == 0) return &w;
  }
  return nullptr;
}

// HALVEX_CHARSET: the clients' character set, which the DOS layer names and
// converts names in. Unset or empty is ascii; an unknown set stops the start.
int16_t read_charset(TTTyWin& log) {
  const char* value = std::getenv("HALVEX_CHARSET");
  dos::charset set = dos::charset::ascii;
  if (value != nullptr && *value != '\0' && !dos::charset_named(value, &set)) {
    log.Print("MAIN : HALVEX_CHARSET=%s is not understood: ascii, latin1, cp437, cp850 or unset", value);
    return 1;
  }
  dos::set_charset(set);
  if (set != dos::charset::ascii) {
    log.Print("MAIN : client names are in %s (HALVEX_CHARSET=%s)", dos::charset_word(set), value);
  }
  return 0;
}

}  // namespace

int16_t read_environment_switches(TTTyWin& log) {
  for (const environment_switch& s : kEnvironmentSwitches) {
    const char* value = std::getenv(s.variable);
    *s.flag = s.start_value;
    if (value == nullptr || *value == '\0') continue;
    const switch_word* w = word_of(s, value);
    if (w == nullptr) {
      if (s.words[1].word != nullptr) {
        log.Print("MAIN : %s=%s is not understood: %s, %s or unset", s.variable, value, s.words[0].word,
                  s.words[1].word);
      } else {
        log.Print("MAIN : %s=%s is not understood: %s or unset", s.variable, value, s.words[0].word);
      }
      return 1;
    }
    *s.flag = w->value;
    if (w->note != nullptr) log.Print("%s", w->note);
  }
  return read_charset(log);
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
