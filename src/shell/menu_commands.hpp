// The main menu "NFSMAIN", its command ids, and the switch commands: which
// shared switch each one flips and how its check mark is read.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/windows/menu.hpp"

constexpr uint16_t CM_SYSTEM_FILES = 20340;
constexpr uint16_t CM_HIDDEN_FILES = 20341;
constexpr uint16_t CM_ABOUT = 20350;
constexpr uint16_t CM_SHOW_CLIENTS = 20354;
constexpr uint16_t CM_SHOW_EXPORTS = 20355;
constexpr uint16_t CM_TRACE_MOUNT = 20356;
constexpr uint16_t CM_TRACE_NFS = 20357;
constexpr uint16_t CM_TRACE_PMAP = 20358;
constexpr uint16_t CM_EXIT = 20359;
constexpr uint16_t CM_SHOW_TREE = 20360;

extern const TMenuDef nfsmain_menu;
extern const TMenuTable halvex_menus;

// A command that changes a shared switch: a trace switch flips between 0 and
// 1; a Control item XORs its bit into dir_search_attributes.
struct switch_command {
  uint16_t command;
  int16_t* trace_switch;  // null for a Control item
  uint16_t attribute_bit;  // Control items only
};

extern const switch_command switch_commands[];
extern const size_t switch_command_count;

// The switch command with that id, or null.
const switch_command* find_switch_command(uint16_t command);
// Flips the switch; reads whether it is on (the item's check mark).
void toggle_switch(const switch_command& sc);
bool switch_is_on(const switch_command& sc);
