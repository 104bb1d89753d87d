// The texts of the dialogs the setup program shows. The setup program picks
// them by number; what they say is the dialog library's own.
#include "platform/setupkit/dialog_texts.hpp"

namespace setupkit {
namespace {

// Holds the wording of the setup dialogs in a constant table and finds an entry by its dialog
// number. ShowDialog looks up both the dialog and its help dialog here before anything is drawn,
// so a number must be in this table to be shown. Numbers must be unique, since the search stops at
// the first match; the order of entries does not matter. Adjacent string pieces are joined as they
// stand, so only "\n" ends a paragraph, and a piece that continues a sentence needs its space
// inside the quotes.
const DialogText kDialogs[] = {
    {100, "Welcome",
     "Welcome to the setup of the Velmor NFS server.\n"
     "This program installs halvex, a file server for NFS version 2, into a directory of your "
     "choice and adds the group \"Velmor TCP/IP\" to your applications menu.\n"
     "Choose Continue to go on, or Exit to leave setup without installing anything."},
    {200, "Exit Setup",
     "Setup is not finished. If you exit now, the Velmor NFS server will not be installed.\n"
     "Choose Continue to return to setup, or Exit to leave it."},
    {300, "Destination Directory",
     "Setup will install the Velmor NFS server into the directory below.\n"
     "To install it somewhere else, type the full DOS path of another directory, such as "
     "D:\\APPS\\VELMOR. Setup makes the directory if it does not exist."},
    {400, "Setup Failed",
     "Setup could not copy all the files of the Velmor NFS server, so the program group was not "
     "made. The file LOGFILE.OUT in the destination directory tells what setup did.\n"
     "Check that the setup disk is complete and that the destination has room, then run setup "
     "again."},
    {600, "Setup Ended",
     "Setup ended before the Velmor NFS server was installed.\n"
     "Run setup again whenever you want to install it."},
    {700, "Setup Complete",
     "The Velmor NFS server is installed.\n"
     "Start it from \"Velmor NFS server\" in the group \"Velmor TCP/IP\" of your applications "
     "menu; it runs in the directory it was installed in. Before the first start, write a file "
     "named exports there, listing the directories to share; \"ReadNfs.me\" in the same group "
     "tells how."},
    {900, "Setup Help",
     "Tab moves between the text field and the buttons; Enter chooses the highlighted button "
     "(in the text field, Continue). Esc chooses Exit, F1 shows this help.\n"
     "A destination is a DOS path: a drive letter, a colon and names of up to eight characters "
     "with an optional extension of up to three, separated by backslashes."},
    {6400, "Directory Not Usable",
     "Setup cannot install into the directory you typed: it is not a valid DOS directory name, "
     "or its drive does not exist, or files cannot be written there.\n"
     "Choose OK and type another directory."},
};

}  // namespace

const DialogText* FindDialogText(uint16_t number) {
  // The loop variable must stay a reference: the address returned is that of the table entry,
  // which lives as long as the program and is not the caller's to free.
  for (const DialogText& d : kDialogs)
    if (d.number == number) return &d;
  // For the dialog itself, null makes FDODIALOG return 0 with DLGEVENT at "EXIT"; for a help
  // number, it only leaves the dialog without help.
  return nullptr;
}

}  // namespace setupkit
