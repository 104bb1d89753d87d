// Modal dialogs: a dialog resource (caption, size, controls) shown by the
// screen, with a nested event loop that keeps dispatching every message while
// the dialog is open, so sockets go on being served. The dialog ends through
// EndDialog (its Escape key or system menu on the terminal screen).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/windows/window.hpp"

constexpr int16_t IDOK = 1;
constexpr int16_t IDCANCEL = 2;

enum class TControlKind : uint8_t { ShadedPanel, PictureButton, StaticText };

struct TControlDef {
  TControlKind kind;
  int16_t x, y, w, h;        // dialog units
  const char* text;          // static text (line feeds split lines)
  const char* const* picture;  // picture button: rows of a text picture
  size_t picture_rows;
};

struct TDialogDef {
  const char* name;
  const char* caption;
  int16_t x, y, w, h;  // dialog units
  const TControlDef* controls;
  size_t count;
};

// A program's dialog resources.
struct TDialogTable {
  const TDialogDef* const* dialogs;
  size_t count;
};

const TDialogDef* LoadDialog(const TDialogTable& table, const char* name);

class TDialog : public TWindow {
 public:
  TDialog(TWindow* parent, const TDialogDef& def);

  // Shows the dialog and runs the nested loop until it ends; the result given
  // to EndDialog, or IDCANCEL when the program's close ended it.
  int16_t Execute();
  void EndDialog(int16_t result);

  const TDialogDef& Def;

 private:
  bool ended_ = false;
  int16_t result_ = IDCANCEL;
};
