#include "update/text/ErrorText.h"

#include <cstring>
#ifndef _WIN32
#include <locale.h>
#endif

std::string ErrorText(int error) {
#ifdef _WIN32
  // The Windows C runtime has its texts in English only.
  return std::strerror(error);
#else
  const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t{});
  if (c_locale == locale_t{}) return "error " + std::to_string(error);
  std::string text = strerror_l(error, c_locale);
  freelocale(c_locale);
  return text;
#endif
}
