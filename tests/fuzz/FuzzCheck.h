// A failed check in a fuzz target must stop the run with a message, so that
// libFuzzer saves the input as a crash.
#ifndef KESTRUNE_TESTS_FUZZ_FUZZCHECK_H_
#define KESTRUNE_TESTS_FUZZ_FUZZCHECK_H_

#include <cstdio>
#include <cstdlib>
#include <string>

[[noreturn]] inline void FuzzCheckFailed(const char* condition, const char* file, int line,
                                         const std::string& detail) {
  std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, condition);
  if (!detail.empty()) std::fprintf(stderr, "  %s\n", detail.c_str());
  std::abort();
}

// Printable form of a byte string for failure messages.
inline std::string Escaped(const std::string& bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F && c != '"' && c != '\\') {
      out.push_back(c);
    } else {
      out += "\\x";
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0x0F]);
    }
  }
  return out + "\"";
}

#define FUZZ_CHECK(condition, detail)                                        \
  do {                                                                       \
    if (!(condition)) FuzzCheckFailed(#condition, __FILE__, __LINE__, detail); \
  } while (false)

#endif  // KESTRUNE_TESTS_FUZZ_FUZZCHECK_H_
