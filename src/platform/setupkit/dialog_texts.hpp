// The dialogs' own texts, by dialog number.
#pragma once

#include <cstdint>

namespace setupkit {

struct DialogText {
  uint16_t number;
  const char* title;
  const char* text;  // paragraphs separated by "\n"
};

// Null for a number the dialog library does not hold.
const DialogText* FindDialogText(uint16_t number);

}  // namespace setupkit
