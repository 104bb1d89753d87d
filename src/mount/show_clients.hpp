// Show, Clients: the mount service's list of mounted clients in the trace log.
#pragma once

void show_clients();
