// The settings reader against hostile files: whole, split at any point, one
// byte at a time, and against a plain model of the file's rules. A file comes
// from the user's disk, but a truncated, binary or foreign file must still
// give the same three values however read() happens to cut it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tests/fuzz/FuzzCheck.h"
#include "update/settings/SettingsFile.h"

namespace {

// Values no file line can produce by accident, so that an overwritten field
// always shows.
TClientSettings StartingSettings() {
  TClientSettings settings;
  settings.ServerHost = "host-before";
  settings.UserName = std::string("user-before\x01", 12);
  settings.Password = std::string("password-before\x02", 16);
  settings.UseIPIndex = std::string("useip-before\x03", 13);
  return settings;
}

// The rules, written out plainly: the file ends at the first Ctrl-Z; CR LF,
// CR and LF each end a line; a line is key ":" separator value; only the
// three known keys, compared exactly, assign; the last assignment wins.
void ModelSettings(std::string_view bytes, TClientSettings& settings) {
  const std::size_t eof = bytes.find('\x1A');
  if (eof != std::string_view::npos) bytes = bytes.substr(0, eof);

  auto apply_line = [&settings](std::string_view line) {
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return;
    const std::string_view key = line.substr(0, colon);
    const std::string_view value =
        line.size() > colon + 2 ? line.substr(colon + 2) : std::string_view();
    if (key == "username") settings.UserName = std::string(value);
    if (key == "password") settings.Password = std::string(value);
    if (key == "useip#") settings.UseIPIndex = std::string(value);
  };

  std::size_t start = 0;
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (bytes[i] == '\r' || bytes[i] == '\n') {
      apply_line(bytes.substr(start, i - start));
      const bool cr_lf = bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n';
      i += cr_lf ? 2 : 1;
      start = i;
    } else {
      ++i;
    }
  }
  apply_line(bytes.substr(start));
}

std::string Describe(const TClientSettings& s) {
  return "host=" + Escaped(s.ServerHost) + " user=" + Escaped(s.UserName) +
         " password=" + Escaped(s.Password) + " useip=" + Escaped(s.UseIPIndex);
}

bool Same(const TClientSettings& a, const TClientSettings& b) {
  return a.ServerHost == b.ServerHost && a.UserName == b.UserName && a.Password == b.Password &&
         a.UseIPIndex == b.UseIPIndex;
}

void ExpectSame(const TClientSettings& expected, const TClientSettings& actual, const char* how,
                const std::string& text, std::size_t split) {
  FUZZ_CHECK(Same(expected, actual), std::string(how) + " differs for " + Escaped(text) +
                                         " split at " + std::to_string(split) + "\n  expected " +
                                         Describe(expected) + "\n  actual   " + Describe(actual));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Two leading bytes choose where the text is cut in two.
  if (size < 2) return 0;
  const std::string text(reinterpret_cast<const char*>(data) + 2, size - 2);
  const std::size_t split =
      (data[0] | (static_cast<std::size_t>(data[1]) << 8)) % (text.size() + 1);

  TClientSettings whole = StartingSettings();
  ReadSettingsText(text, whole);

  TClientSettings model = StartingSettings();
  ModelSettings(text, model);
  ExpectSame(model, whole, "ReadSettingsText against the model", text, split);

  // Feeding on after the end must change nothing either.
  TClientSettings two_pieces = StartingSettings();
  {
    TSettingsReader reader(two_pieces);
    const bool more = reader.Feed(std::string_view(text).substr(0, split));
    const bool still_more = reader.Feed(std::string_view(text).substr(split));
    FUZZ_CHECK(!(!more && still_more), "Feed said the file went on after it had ended");
    reader.Finish();
  }
  ExpectSame(whole, two_pieces, "two pieces fed on regardless", text, split);

  // As LoadSettings reads: no more bytes once Feed says the file has ended.
  TClientSettings stopping = StartingSettings();
  {
    TSettingsReader reader(stopping);
    if (reader.Feed(std::string_view(text).substr(0, split))) {
      reader.Feed(std::string_view(text).substr(split));
    }
    reader.Finish();
  }
  ExpectSame(whole, stopping, "two pieces, stopping at the end", text, split);

  TClientSettings bytewise = StartingSettings();
  {
    TSettingsReader reader(bytewise);
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (!reader.Feed(std::string_view(text).substr(i, 1))) break;
    }
    reader.Finish();
  }
  ExpectSame(whole, bytewise, "one byte at a time", text, split);

  // The reader adds to what earlier runs left: a second read of the same
  // text gives the same values.
  TClientSettings twice = whole;
  ReadSettingsText(text, twice);
  ExpectSame(whole, twice, "a second read of the same text", text, split);
  return 0;
}
