// Overwriting a text that carried the password once it has served.
#ifndef KESTRUNE_UPDATE_TEXT_WIPETEXT_H_
#define KESTRUNE_UPDATE_TEXT_WIPETEXT_H_

#include <string>

// Overwrites every byte of `text` with zero, in a way the compiler may not
// leave out for a string that is about to go, then empties it.
void WipeText(std::string& text);

#endif  // KESTRUNE_UPDATE_TEXT_WIPETEXT_H_
