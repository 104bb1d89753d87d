// Start-up of the server (the main window's creation event): attach to the
// socket library, fit the transfer limits to its datagrams, build the inode
// tree, read the exports, then post MSG_START_SERVICES.
#pragma once

#include <cstdint>

#include "platform/windows/event_loop.hpp"
#include "platform/winsock/winsock.hpp"

class TTTyWin;

// Lowers the three transfer limits to what a datagram of max_udp bytes can
// carry (max_udp - 308, in 16-bit unsigned arithmetic) when that is below
// max_transfer_size; returns the (possibly new) max_transfer_size.
uint16_t limit_transfer_sizes(uint16_t max_udp);

// Sets the switches of the environment: HALVEX_WRITES (sync, the default:
// commit_writes; async: off), HALVEX_PORTMAPPER (system: pmap_beside_system),
// HALVEX_DELETE_READONLY (yes: delete_read_only) and HALVEX_CHARSET (the DOS
// layer's character set of clients' names), printing the line of each word
// given that has one. 1, with the reason printed, for a value it does not
// know.
int16_t read_environment_switches(TTTyWin& log);

using socket_attach_fn = int16_t (*)(uint16_t version, winsock::WSADATA* data);

// Runs the start-up steps, printing on log; main_window gets the posted
// MSG_START_SERVICES. Every stop prints its reason and scrolls the log to its
// top. Returns 0 when the services' start was posted.
int16_t start_up(TTTyWin& log, HWND main_window, socket_attach_fn attach = winsock::WSAStartup);
