// The menu resource and the switch command table. The Control items keep
// their labels and their bits exactly as the program has always had them:
// "System Files visible" flips the hidden bit 0x02 and "Hidden Files
// visible" the system bit 0x04.
#include "shell/menu_commands.hpp"

#include "shell/switches.hpp"

namespace {

const TMenuItemDef file_items[] = {{"E&xit", CM_EXIT}};
const TMenuItemDef control_items[] = {
    {"&System Files visible", CM_SYSTEM_FILES},
    {"&Hidden Files visible", CM_HIDDEN_FILES},
};
const TMenuItemDef show_items[] = {
    {"&Clients", CM_SHOW_CLIENTS},
    {"&Exported File Systems", CM_SHOW_EXPORTS},
    {"&Tree", CM_SHOW_TREE},
};
const TMenuItemDef trace_items[] = {
    {"&Mount", CM_TRACE_MOUNT},
    {"&NFS", CM_TRACE_NFS},
    {"&Port Mapper", CM_TRACE_PMAP},
};
const TMenuItemDef help_items[] = {{"&About", CM_ABOUT}};

template <size_t N>
constexpr TPopupDef popup(const char* label, const TMenuItemDef (&items)[N], bool right = false) {
  return TPopupDef{label, items, N, right};
}

const TPopupDef nfsmain_popups[] = {
    popup("&File", file_items),       popup("&Control", control_items), popup("&Show", show_items),
    popup("&Trace", trace_items),     popup("&Help", help_items, true),
};

const TMenuDef* const menus[] = {&nfsmain_menu};

}  // namespace

const TMenuDef nfsmain_menu{"NFSMAIN", nfsmain_popups, sizeof nfsmain_popups / sizeof nfsmain_popups[0]};
const TMenuTable halvex_menus{menus, 1};

const switch_command switch_commands[] = {
    {CM_SYSTEM_FILES, nullptr, 0x02},
    {CM_HIDDEN_FILES, nullptr, 0x04},
    {CM_TRACE_MOUNT, &trace_mount, 0},
    {CM_TRACE_NFS, &trace_nfs, 0},
    {CM_TRACE_PMAP, &trace_pmap, 0},
};
const size_t switch_command_count = sizeof switch_commands / sizeof switch_commands[0];

const switch_command* find_switch_command(uint16_t command) {
  for (size_t i = 0; i < switch_command_count; ++i)
    if (switch_commands[i].command == command) return &switch_commands[i];
  return nullptr;
}

void toggle_switch(const switch_command& sc) {
  if (sc.trace_switch != nullptr)
    *sc.trace_switch = *sc.trace_switch == 0 ? 1 : 0;
  else
    dir_search_attributes ^= sc.attribute_bit;
}

bool switch_is_on(const switch_command& sc) {
  if (sc.trace_switch != nullptr) return *sc.trace_switch != 0;
  return (dir_search_attributes & sc.attribute_bit) != 0;
}
