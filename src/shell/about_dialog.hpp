// The About box: dialog resource "ABOUT".
#pragma once

#include "platform/windows/dialog.hpp"

extern const TDialogTable halvex_dialogs;
