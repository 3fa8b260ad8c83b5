#include "update/text/PrintableText.h"

// A line feed or a terminal escape spliced into a log line would let the
// text write log lines of its own or take over the terminal that shows them.
std::string PrintableText(std::string text) {
  for (char& c : text) {
    const auto byte = static_cast<unsigned char>(c);
    const bool control = byte < 0x20 || byte == 0x7F || byte == 0x81 || byte == 0x8D ||
                         byte == 0x8F || byte == 0x90 || byte == 0x9D;
    if (control) c = '?';
  }
  return text;
}
