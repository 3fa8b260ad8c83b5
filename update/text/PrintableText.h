// How a text from outside (the server's title, the machine's name, the user
// name, the server named on the command line) is shown in a log line.
#ifndef KESTRUNE_UPDATE_TEXT_PRINTABLETEXT_H_
#define KESTRUNE_UPDATE_TEXT_PRINTABLETEXT_H_

#include <string>

// `text` with each control character shown as "?": the C0 controls, DEL,
// and the five bytes Windows-1252 leaves to the C1 controls.
std::string PrintableText(std::string text);

#endif  // KESTRUNE_UPDATE_TEXT_PRINTABLETEXT_H_
