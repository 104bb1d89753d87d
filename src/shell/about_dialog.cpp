// The About box's resource: caption, two shaded panels, the picture button
// with our own picture (a server and its disks on a network, in text), and
// the two lines of text. Positions and sizes are in dialog units.
#include "shell/about_dialog.hpp"

namespace {

const char* const picture[] = {
    "       .--------------------------.       ",
    "       |  ____________________    |       ",
    "       | |  Velmor  NFS  2.0b |   |       ",
    "       | |____________________|   |       ",
    "       |  [==] [==] [==]   o o    |       ",
    "       '------------+-------------'       ",
    "                    |                     ",
    "   .-------.   .----+----.   .-------.    ",
    "   | C:\\    |===|  UDP    |===|  D:\\    |    ",
    "   '-------'   '---------'   '-------'    ",
    "        111 . 1058 . 2049                 ",
    "    ~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~     ",
};

const TControlDef about_controls[] = {
    {TControlKind::ShadedPanel, 2, 3, 186, 126, nullptr, nullptr, 0},
    {TControlKind::PictureButton, 5, 8, 177, 116, nullptr, picture, sizeof picture / sizeof picture[0]},
    {TControlKind::ShadedPanel, 2, 132, 186, 26, nullptr, nullptr, 0},
    {TControlKind::StaticText, 15, 136, 161, 20, "Velmor Network File System\nVersion 2.0b", nullptr, 0},
};

const TDialogDef about_dialog{"ABOUT", "Velmor NFS server", 60, 29, 190, 162, about_controls,
                              sizeof about_controls / sizeof about_controls[0]};

const TDialogDef* const dialogs[] = {&about_dialog};

}  // namespace

const TDialogTable halvex_dialogs{dialogs, 1};
