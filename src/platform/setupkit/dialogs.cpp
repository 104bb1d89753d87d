// Dialogs by number and the message box, on the frame's screen.
//
// A dialog stays on screen after FDODIALOG returns, until FKILLNDIALOGS
// removes it; showing a dialog that is already on screen brings that one to
// the top instead of stacking a second copy, with the text its field holds
// (a dialog newly shown takes "EditTextIn"). Its procedure decides how it
// behaves (information, quit question, text entry, plain notice, help); its
// number picks its texts. A dialog that cannot be shown leaves "DLGEVENT" at
// "EXIT", so the setup program never takes it for a "CONTINUE".
#include <strings.h>

#include <cstdio>
#include <cstring>

#include "platform/setupkit/call_log.hpp"
#include "platform/setupkit/dialog_texts.hpp"
#include "platform/setupkit/kit_state.hpp"
#include "platform/setupkit/setupkit.hpp"

namespace setupkit {
namespace {

struct ProcedureKind {
  const char* procedure;
  DialogKind kind;
};

const ProcedureKind kProcedures[] = {
    {"FInfoDlgProc", DialogKind::Info},   {"FQuitDlgProc", DialogKind::Quit},
    {"FEditDlgProc", DialogKind::Edit},   {"FInfo0DlgProc", DialogKind::Info0},
    {"FHelpDlgProc", DialogKind::Help},
};

const ProcedureKind* FindProcedure(const char* name) {
  if (!name) return nullptr;
  for (const ProcedureKind& p : kProcedures)
    if (std::strcmp(p.procedure, name) == 0) return &p;
  return nullptr;
}

bool ShowDialog(HWND parent, const char* library, uint16_t dialog, const char* procedure,
                uint16_t help_dialog, const char* help_procedure) {
  KitState& kit = Kit();
  const ProcedureKind* proc = FindProcedure(procedure);
  if (!kit.frame_open || parent != HWND(1) || !library || strcasecmp(library, "mscuistf.dll") != 0 ||
      !FindDialogText(dialog) || !proc) {
    std::fprintf(stderr, "pelsin: dialog %u (%s) cannot be shown\n", dialog, procedure ? procedure : "");
    return false;
  }
  bool help_ok = help_dialog == 0 || (FindDialogText(help_dialog) && FindProcedure(help_procedure));
  DialogView view{dialog, proc->kind, help_ok ? help_dialog : uint16_t(0), Symbol("EditTextIn")};
  for (size_t i = 0; i < kit.shown.size(); ++i) {
    if (kit.shown[i].number == dialog) {
      view.edit_text = kit.shown[i].edit_text;
      kit.shown.erase(kit.shown.begin() + long(i));
      break;
    }
  }
  kit.shown.push_back(view);
  DialogResult r = kit.screen->RunDialog(kit.shown, Symbol("EditFocus"));
  kit.shown.back().edit_text = r.edit_text;
  kit.symbols["DLGEVENT"] = r.event;
  if (proc->kind == DialogKind::Edit) kit.symbols["EditTextOut"] = r.edit_text;
  return true;
}

}  // namespace

int16_t FDODIALOG(HWND parent, const char* library, uint16_t dialog, const char* procedure,
                  uint16_t help_dialog, const char* help_procedure) {
  RecordCall("FDODIALOG", {Num(parent), Str(library), Num(dialog), Str(procedure), Num(help_dialog),
                           Str(help_procedure)});
  bool ok = ShowDialog(parent, library, dialog, procedure, help_dialog, help_procedure);
  if (!ok) Kit().symbols["DLGEVENT"] = "EXIT";
  return ok ? 1 : 0;
}

int16_t FKILLNDIALOGS(uint16_t count) {
  KitState& kit = Kit();
  RecordCall("FKILLNDIALOGS", {Num(count)});
  if (!kit.frame_open) return 0;
  for (uint16_t i = 0; i < count && !kit.shown.empty(); ++i) kit.shown.pop_back();
  kit.screen->Redraw(kit.shown);
  return 1;
}

int16_t MessageBox(HWND parent, const char* text, const char* title, uint16_t flags) {
  RecordCall("MessageBox", {Num(parent), Str(title), Str(text), Num(flags)});
  KitState& kit = Kit();
  if (kit.screen) {
    kit.screen->Message(title ? title : "", text ? text : "", flags);
    kit.screen->Redraw(kit.shown);
  } else {
    std::fprintf(stderr, "%s: %s\n", title ? title : "", text ? text : "");
  }
  return IDOK;
}

void MessageBeep(uint16_t type) {
  RecordCall("MessageBeep", {Num(type)});
  if (Kit().screen) Kit().screen->Beep();
}

}  // namespace setupkit
