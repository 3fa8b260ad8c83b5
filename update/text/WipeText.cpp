/*
 * Zeroes a string's buffer in place through volatile writes.
 */
#include "update/text/WipeText.h"

void WipeText(std::string& text) {
  volatile char* const bytes = text.data();
  for (std::size_t i = 0; i < text.size(); ++i) bytes[i] = 0;
  // Comes last because size() bounds the loop.
  text.clear();
}
