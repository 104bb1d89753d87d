// The start-up steps of the creation event.
#include "shell/startup.hpp"

#include "exports/export_table.hpp"
#include "inode/inode_tree.hpp"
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

  if (tree_init() != 0) {
    log.Print("MAIN : failed to init inode tree");
    log.ScrollToTop();
    return 1;
  }
  if (read_exports() != 0) {
    log.Print("MAIN : failed to init export info");
    log.ScrollToTop();
    return 1;
  }
  PostMessage(main_window, MSG_START_SERVICES, 0, 0);
  return 0;
}
