// The main window's routing table and handlers.
#include "shell/main_window.hpp"

#include "common/trace.hpp"
#include "dosfs/dosfs.hpp"
#include "exports/export_table.hpp"
#include "inode/inode_tree.hpp"
#include "mount/show_clients.hpp"
#include "platform/dos/dos.hpp"
#include "platform/windows/dialog.hpp"
#include "platform/windows/screen.hpp"
#include "platform/winsock/winsock.hpp"
#include "pmap/pmap_service.hpp"
#include "rpc/svc.hpp"
#include "shell/about_dialog.hpp"
#include "shell/menu_commands.hpp"
#include "shell/services.hpp"
#include "shell/startup.hpp"
#include "shell/string_table.hpp"

namespace {

using W = TNFSMainWindow;

// Routes window messages and menu commands to the server's parts, mostly as one-line forwards.
// Start-up comes in two stages: the creation event runs start_up, which posts MSG_START_SERVICES
// only when it succeeds, and that message brings up the services whose socket events then arrive
// here. Each switch command pairs a toggle with an enabler that sets its check mark, and both look
// up the shared switch by command id.
const TResponseEntry<W> response_table[] = {
    EvMessage<W>(WM_CREATE, &W::EvCreate),
    EvMessage<W>(MSG_START_SERVICES, &W::EvStartServices),
    EvMessage<W>(MSG_PMAP_SOCKET, &W::EvSocket),
    EvMessage<W>(MSG_NFS_SOCKET, &W::EvSocket),
    EvMessage<W>(MSG_MOUNT_SOCKET, &W::EvSocket),
    EvMessage<W>(WM_TIMER, &W::EvTimer),
    EvCommand<W>(CM_EXIT, &W::CmExit),
    EvCommand<W>(CM_ABOUT, &W::CmAbout),
    EvCommand<W>(CM_SHOW_CLIENTS, &W::CmShowClients),
    EvCommand<W>(CM_SHOW_EXPORTS, &W::CmShowExports),
    EvCommand<W>(CM_SHOW_TREE, &W::CmShowTree),
    EvCommand<W>(CM_SYSTEM_FILES, &W::CmSwitch<CM_SYSTEM_FILES>),
    EvCommandEnable<W>(CM_SYSTEM_FILES, &W::CeSwitch<CM_SYSTEM_FILES>),
    EvCommand<W>(CM_HIDDEN_FILES, &W::CmSwitch<CM_HIDDEN_FILES>),
    EvCommandEnable<W>(CM_HIDDEN_FILES, &W::CeSwitch<CM_HIDDEN_FILES>),
    EvCommand<W>(CM_TRACE_MOUNT, &W::CmSwitch<CM_TRACE_MOUNT>),
    EvCommandEnable<W>(CM_TRACE_MOUNT, &W::CeSwitch<CM_TRACE_MOUNT>),
    EvCommand<W>(CM_TRACE_NFS, &W::CmSwitch<CM_TRACE_NFS>),
    EvCommandEnable<W>(CM_TRACE_NFS, &W::CeSwitch<CM_TRACE_NFS>),
    EvCommand<W>(CM_TRACE_PMAP, &W::CmSwitch<CM_TRACE_PMAP>),
    EvCommandEnable<W>(CM_TRACE_PMAP, &W::CeSwitch<CM_TRACE_PMAP>),
};

}  // namespace

TNFSMainWindow::TNFSMainWindow(TWindow* parent) : TTTyWin(parent, "Velmor NFS-Server") {
  Attr.X = 10;
  Attr.Y = 10;
  Attr.W = 486;
  Attr.H = 294;
  trace_install(this, &halvex_strings);
}

TNFSMainWindow::~TNFSMainWindow() {
  // Before the sockets close: the system's port mapper must not keep
  // pointing clients at a server that is gone.
  pmap_stop();
  svctcp_close_connections();
  winsock::WSACleanup();
  listings_end();
  tree_free();
  // The files and drive directories kept open between calls.
  dos::close_drives();
}

bool TNFSMainWindow::Find(TEvent& ev) {
  // This window's own entries are tried first; an event they do not match falls through to the
  // base window.
  if (SearchResponseTable(this, response_table, sizeof response_table / sizeof response_table[0], ev))
    return true;
  return TTTyWin::Find(ev);
}

// A start that fails ends the program with status 1 where no user watches
// (a service manager, a pipe), once its reason is in the log, so that the
// manager sees the failure; on a terminal the window stays with the reason
// until the user exits.
void TNFSMainWindow::StartFailed() {
  TScreen* screen = ActiveScreen();
  if (screen != nullptr && !screen->WaitsForUser()) CloseWindow(1);
}

void TNFSMainWindow::EvCreate(uint16_t, uint32_t) {
  if (start_up(*this, this) != 0) StartFailed();
}

void TNFSMainWindow::EvStartServices(uint16_t, uint32_t) {
  if (start_services(*this, this) != 0) StartFailed();
}

// One handler does for all three services, because the message's first parameter tells which
// socket the event belongs to.
void TNFSMainWindow::EvSocket(uint16_t socket, uint32_t event_word) { socket_event(socket, event_word); }

// The timer is set only once all services have started, so no sweep comes before that.
void TNFSMainWindow::EvTimer(uint16_t, uint32_t) { sweep_connections(); }

void TNFSMainWindow::CmExit() { CloseWindow(0); }

void TNFSMainWindow::CmAbout() {
  const TDialogDef* def = LoadDialog(halvex_dialogs, "ABOUT");
  // If the resource is not found, the command does nothing.
  if (def == nullptr) return;
  TDialog about(this, *def);
  about.Execute();
}

void TNFSMainWindow::CmShowClients() { show_clients(); }
void TNFSMainWindow::CmShowExports() { print_exports(); }
void TNFSMainWindow::CmShowTree() { print_tree(); }

// A command handler receives no id, so the id is fixed at compile time through the template
// argument.
template <uint16_t Id>
void TNFSMainWindow::CmSwitch() {
  if (const switch_command* sc = find_switch_command(Id)) toggle_switch(*sc);
}

template <uint16_t Id>
void TNFSMainWindow::CeSwitch(TCommandEnabler& ce) {
  const switch_command* sc = find_switch_command(Id);
  // An id without an entry in the switch table shows as unchecked.
  ce.SetCheck(sc != nullptr && switch_is_on(*sc) ? MF_CHECKED : MF_UNCHECKED);
}
