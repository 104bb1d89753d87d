// Service bring-up and the socket event. Each service start binds its socket,
// creates and registers its transport and asks for its event; a failure
// leaves the services started before it running and starts none after it.
#include "shell/services.hpp"

#include "common/trace.hpp"
#include "mount/mount_service.hpp"
#include "nfs/nfs_service.hpp"
#include "pmap/pmap_service.hpp"
#include "platform/windows/service_notify.hpp"
#include "rpc/svc.hpp"
#include "shell/tty_win.hpp"

namespace {

constexpr uint16_t kVersionString = 1;
constexpr uint16_t kSweepTimer = 1;

struct service_start {
  int16_t (*start)(HWND window, uint16_t message);
  uint16_t message;
  const char* failure;
};

constexpr service_start kServices[] = {
    {pmap_start, MSG_PMAP_SOCKET, "MAIN : failed to init Portmapper"},
    {mount_start, MSG_MOUNT_SOCKET, "MAIN : failed to init Mount Demon"},
    {nfs_start, MSG_NFS_SOCKET, "MAIN : failed to init NFS Demon"},
};

}  // namespace

int16_t start_services(TTTyWin& log, HWND main_window) {
  log.ScrollToTop();
  for (const service_start& s : kServices) {
    if (s.start(main_window, s.message) != 0) {
      trace_printf("%s", s.failure);
      log.ScrollToTop();
      return 1;
    }
  }
  SetTimer(main_window, kSweepTimer, SVC_TCP_SWEEP_MS);
  log.PrintString(kVersionString);
  log.ScrollToTop();
  NotifyServiceReady();
  return 0;
}

void socket_event(uint16_t socket, uint32_t event_word) {
  uint16_t event = winsock::WSAGETSELECTEVENT(event_word);
  uint16_t error = winsock::WSAGETSELECTERROR(event_word);
  // A connection's end comes with the reason in the error half; it is served
  // all the same, by closing the connection.
  if (error != 0 && event != winsock::FD_CLOSE) {
    trace_printf("Error in select %d", error);
    return;
  }
  serve_socket(socket, event);
}

void sweep_connections() { svctcp_sweep(); }
