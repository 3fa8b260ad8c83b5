// The C library's text for an errno value, the same in every language.
#ifndef KESTRUNE_UPDATE_TEXT_ERRORTEXT_H_
#define KESTRUNE_UPDATE_TEXT_ERRORTEXT_H_

#include <string>

// The C library's text for `error` in English, whatever language the user
// chose: plain ASCII, which every window and terminal shows alike.
std::string ErrorText(int error);

#endif  // KESTRUNE_UPDATE_TEXT_ERRORTEXT_H_
