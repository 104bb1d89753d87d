// A modal dialog on the terminal screen: a box over everything, its caption
// in the top border, its controls inside.
#include "platform/windows/terminal_dialog.hpp"

#include <algorithm>
#include <string>

#include "platform/windows/terminal_cells.hpp"
#include "platform/windows/visible_text.hpp"

namespace terminal {

void draw_dialog(const TDialog* d) {
  const TDialogDef& def = d->Def;
  // Dialog units are a quarter of a character across and an eighth of one
  // down; a control covers every cell it touches, so panels that meet
  // share a border. The caption stands in the top border.
  auto cells = [](int from, int size, int unit, int* first, int* count) {
    *first = from / unit;
    *count = (from + size + unit - 1) / unit - *first;
  };
  int w = (def.w + 3) / 4 + 2;
  int h = (def.h + 7) / 8 + 2;
  int top = std::max(0, (LINES - h) / 2);
  int left = std::max(0, (COLS - w) / 2);
  clear_area(top, left, h, w);
  frame_box(top, left, h, w);
  std::string caption = " " + VisibleText(def.caption) + " ";
  put(top, left + std::max(1, (w - static_cast<int>(caption.size())) / 2), caption, A_REVERSE | A_BOLD);
  int oy = top + 1;
  int ox = left + 1;
  for (size_t i = 0; i < def.count; ++i) {
    const TControlDef& c = def.controls[i];
    int cl, cw, ct, ch;
    cells(c.x, c.w, 4, &cl, &cw);
    cells(c.y, c.h, 8, &ct, &ch);
    cl += ox;
    ct += oy;
    switch (c.kind) {
      case TControlKind::ShadedPanel:
        frame_box(ct, cl, ch, cw);
        break;
      case TControlKind::PictureButton: {
        int rows = static_cast<int>(c.picture_rows);
        int first = ct + std::max(0, (ch - rows) / 2);
        for (int r = 0; r < rows && r < ch; ++r) {
          std::string row = c.picture[r];
          int at = cl + std::max(0, (cw - static_cast<int>(row.size())) / 2);
          put(first + r, at, row, A_NORMAL, cw);
        }
        break;
      }
      case TControlKind::StaticText: {
        std::string t = c.text != nullptr ? c.text : "";
        int r = 0;
        size_t start = 0;
        for (;;) {
          size_t lf = t.find('\n', start);
          std::string line = VisibleText(t.substr(start, lf - start).c_str());
          put(ct + r, cl + std::max(0, (cw - static_cast<int>(line.size())) / 2), line, A_NORMAL, cw);
          ++r;
          if (lf == std::string::npos) break;
          start = lf + 1;
        }
        break;
      }
    }
  }
}

}  // namespace terminal
