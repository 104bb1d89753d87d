// Telling the service manager how the program stands (systemd's
// notification protocol: a datagram of "NAME=value" lines to the socket
// named by NOTIFY_SOCKET). Nothing happens when no service manager asks.
#pragma once

// The program is ready: it serves what it was started for.
void NotifyServiceReady();
