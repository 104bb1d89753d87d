// The setup program's entry routine and Install: the wizard that installs
// the Velmor NFS server.
#pragma once

#include <cstdint>

extern char szDest[80];
extern const char* szProgmanGroup;
extern const char* const szCaption;

// The whole run: 1 when another copy runs or initialisation fails, else 0.
int16_t SetupMain(const char* command_line);
// Makes the destination, the log, copies the files and makes the program
// group; Err tells the outcome.
void Install();
