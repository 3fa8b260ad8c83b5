/*
 * Turns the settings file and the choices that follow from it into a list of plain lines, ending
 * in a verdict on whether the account can be used. GatherSettingsFacts collects the outside facts,
 * and CheckSettings works through them in a fixed order. It first says which file was found, then
 * lets a TSettingsReader fill the settings while LineExplainer comments on the lines, and then
 * describes the resulting values one by one. The helpers append to the same vector, so the order
 * of the calls is the order of the report. What ExplainPassword and ExplainProtocol return decides
 * the last line.
 */
#include "update/settingscheck/SettingsCheck.h"

#include <chrono>
#include <map>
#include <optional>
#include <string_view>

#include "update/keepcurrent/KeepCurrent.h"
#include "update/secret/PasswordSource.h"
#include "update/service/ExchangeBounds.h"
#include "update/settings/Dyndns2Settings.h"
#include "update/settings/ServerChoice.h"
#include "update/settings/WorkingDirectory.h"
#include "update/text/Ipv4Text.h"
#include "update/text/LenientInteger.h"
#include "update/text/PrintableText.h"
#include "update/text/WipeText.h"

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// "passwordfrom" has to stand after "password": the search for a hint in ExplainNothingSet keeps
// the last match, so the longer name wins only in this order.
constexpr std::string_view kKnownKeys[] = {"username", "password", "useip#",       "checkevery",
                                           "checkip",  "server",   "passwordfrom", "cafile",
                                           "protocol", "hostname", "updatepath",   "timeout"};
// Kept by hand in step with kKnownKeys; a key added to one has to be added to the other, or the
// message will list the wrong keys.
constexpr char kKnownKeysText[] =
    "username, password, useip#, checkevery, checkip, server, passwordfrom, cafile, protocol, "
    "hostname, updatepath, timeout";
constexpr char kPasswordKey[] = "password";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool IsKnownKey(std::string_view key) {
  for (const std::string_view known : kKnownKeys) {
    if (key == known) return true;
  }
  return false;
}

// Changes ASCII letters only and ignores the locale, so the bytes of a UTF-8 character pass
// through as they are.
std::string LowerCase(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// The result is a view into the caller's text, which must live as long as the view is used. Text
// made of blanks alone comes back empty.
std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Appended piece by piece: GCC 12 warns (-Wrestrict, wrongly) about the
// insert that `"literal" + std::string` makes at -O3.
std::string Quoted(const std::string& text) {
  std::string quoted(1, '"');
  quoted.append(PrintableText(text)).push_back('"');
  return quoted;
}

// Ends in the verb so that the caller's " part of it" fits both numbers: "1 blank, which is part
// of it", "2 blanks, which are part of it".
std::string Blanks(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " blank, which is" : " blanks, which are");
}

std::string LinePrefix(int number) { return "Line " + std::to_string(number) + ": "; }

// A name a settings file may have been saved under by mistake: an editor's
// extra extension, capitals, a blank at the end.
bool LooksLikeSettingsFile(const std::string& name) {
  // rfind with position 0 can match only at the start, so this is a prefix test. The exact name is
  // ruled out first, since it is no mistake.
  return name != kSettingsFileName && LowerCase(name).rfind("morvath", 0) == 0;
}

// The callback that TSettingsReader runs for the lines it reads. It holds a reference to the
// report, which must outlive it, and remembers across lines where each key was last set, so one
// instance has to see the whole file in order.
class LineExplainer {
 public:
  explicit LineExplainer(std::vector<std::string>& lines) : lines_(lines) {}

  void operator()(const TSettingsLine& line) {
    if (line.sets_field) {
      ExplainSetting(line);
    } else if (line.has_colon || !TrimBlanks(line.key).empty()) {
      // An empty or blank line is only spacing.
      ExplainNothingSet(line);
    }
  }

 private:
  void Add(int number, const std::string& text) { lines_.push_back(LinePrefix(number) + text); }
  void SetsNothing(int number, const std::string& reason) {
    lines_.push_back("Line " + std::to_string(number) + " sets nothing: " + reason);
  }

  // Several remarks can come from one line: a repeated key, a missing blank after the colon, and
  // blanks around the value.
  void ExplainSetting(const TSettingsLine& line) {
    const bool password = line.key == kPasswordKey;
    const auto earlier = last_line_of_key_.find(line.key);
    if (earlier != last_line_of_key_.end()) {
      Add(line.number, "sets " + line.key + " again, so line " + std::to_string(earlier->second) +
                           " sets nothing");
    }
    last_line_of_key_[line.key] = line.number;
    if (line.separator && !IsBlank(*line.separator)) {
      // Not even one character of the password is shown.
      std::string dropped;
      if (!password) dropped.append(" ").append(Quoted(std::string(1, *line.separator)));
      Add(line.number, "no blank after \"" + line.key + ":\", so the first character" + dropped +
                           " of the value is dropped as the separator");
    }
    // This covers the password as well, since the notes give only the number of blanks and nothing
    // of the value.
    for (const std::string& note : ValueBlankNotes(line.key, line.value)) Add(line.number, note);
  }

  // Gives the reasons a line had no effect. More than one can apply: the key " Server" is reported
  // once for its blank and once for its capital. The early returns keep a line from also being
  // called an unknown key when a closer reason was found.
  void ExplainNothingSet(const TSettingsLine& line) {
    std::string_view key = line.key;
    const bool byte_order_mark = line.number == 1 && key.substr(0, 3) == kByteOrderMark;
    if (byte_order_mark) {
      // From here on the key is judged without the mark, so a second mistake behind it is still
      // found.
      key.remove_prefix(kByteOrderMark.size());
      // Without a colon the line may be the password itself: no key is shown.
      std::string before;
      if (line.has_colon) before.append(" ").append(Quoted(std::string(key)));
      SetsNothing(line.number, "a byte-order mark stands before the key" + before +
                                   " (save the file without one)");
    }
    if (!line.has_colon) {
      // The whole line is its key: it may hold the password, so only the
      // name of a known key it begins with is shown.
      std::string hint;
      const std::string lower = LowerCase(std::string(TrimBlanks(key)));
      for (const std::string_view known : kKnownKeys) {
        // There is no break, so a later match replaces an earlier one: "passwordfrom file" matches
        // "password" first and then "passwordfrom", which is the one shown.
        if (lower.rfind(known, 0) == 0) hint = " (it starts with \"" + std::string(known) + "\")";
      }
      SetsNothing(line.number, "it has no colon" + hint);
      return;
    }
    // Behind the mark the key is spelled correctly, so the mark was the only reason and has been
    // reported already.
    if (byte_order_mark && IsKnownKey(key)) return;
    const std::string_view trimmed = TrimBlanks(key);
    const std::string lower = LowerCase(std::string(trimmed));
    // A cut key is not compared, because a known name at its start would not prove that the whole
    // key is that name.
    if (!line.key_cut && IsKnownKey(lower)) {
      if (trimmed.size() != key.size()) {
        SetsNothing(line.number,
                    "blanks around the key " + Quoted(std::string(key)) + " are part of it");
      }
      if (lower != trimmed) {
        SetsNothing(line.number, "keys are lower case, " + Quoted(std::string(trimmed)) +
                                     " is not \"" + lower + "\"");
      }
      return;
    }
    // Nothing stood between the mark and the colon, and the message about the mark is enough.
    // Without a mark, an empty key goes on to be reported as "".
    if (byte_order_mark && key.empty()) return;
    SetsNothing(line.number, Quoted(std::string(key) + (line.key_cut ? "..." : "")) +
                                 " is not a key (the keys are " + kKnownKeysText + ")");
  }

  std::vector<std::string>& lines_;
  std::map<std::string, int> last_line_of_key_;
};

// A file that was read returns at once. The other states break out of the switch to the search for
// misnamed files, which needs directory_names to be filled.
void ExplainWhichFile(const TSettingsCheckInput& input, std::vector<std::string>& lines) {
  switch (input.file.state) {
    case TSettingsFileState::kRead:
      lines.push_back("Settings file: " + PrintableText(input.path));
      return;
    case TSettingsFileState::kMissing:
      lines.push_back("No settings file: there is no " + std::string(kSettingsFileName) + " in " +
                      PrintableText(input.directory));
      break;
    case TSettingsFileState::kCannotOpen:
      lines.push_back("Settings file " + PrintableText(input.path) + " cannot be opened (" +
                      input.file.open_error + "), so nothing is read from it");
      break;
    case TSettingsFileState::kNotAFile:
      lines.push_back("Settings file " + PrintableText(input.path) +
                      " is not a file, so nothing is read from it");
      break;
  }
  for (const std::string& name : input.directory_names) {
    if (LooksLikeSettingsFile(name)) {
      lines.push_back("Found " + Quoted(name) + " there: the settings file must be named exactly " +
                      kSettingsFileName);
    }
  }
}

std::string ValueOrNotSet(const std::string& value) {
  return value.empty() ? "not set" : Quoted(value);
}

// The protocol's own keys and the server as it would use them; false when a
// run could not send.
bool ExplainProtocol(const TClientSettings& settings, std::vector<std::string>& lines) {
  if (settings.Protocol.empty()) {
    // The hint appears only if one of the two is set; a file without them has nothing that is
    // being ignored.
    if (!settings.HostName.empty() || !settings.UpdatePath.empty()) {
      lines.push_back(
          "hostname and updatepath count only with \"protocol: dyndns2\"; without it the "
          "service's own protocol is used");
    }
    return true;
  }
  // An unknown protocol ends the explanation here, before its settings are read as if they were
  // dyndns2 ones.
  if (const std::string problem = ProtocolProblem(settings.Protocol); !problem.empty()) {
    lines.push_back(problem);
    return false;
  }
  const TDyndns2Settings dyndns2 = ReadDyndns2Settings(settings);
  lines.push_back("protocol: \"dyndns2\"");
  if (!dyndns2.host_names.empty()) {
    std::string names;
    for (const std::string& name : dyndns2.host_names) names += (names.empty() ? "" : ", ") + name;
    lines.push_back("hostname: " + std::to_string(dyndns2.host_names.size()) +
                    (dyndns2.host_names.size() == 1 ? " host name: " : " host names: ") + names);
  }
  lines.push_back("updatepath: " + Quoted(dyndns2.path) +
                  (settings.UpdatePath.empty() ? " (the usual one)" : ""));
  if (!dyndns2.host.empty()) {
    const std::string where = (dyndns2.secure ? "https://" : "http://") + dyndns2.host + ":" +
                              std::to_string(dyndns2.port);
    lines.push_back(dyndns2.secure ? "server: " + where
                                   : "server: " + where + ", " + kClearPasswordNote);
  }
  // All problems are listed, not just the first, so that they can be mended in one go. A single
  // one is enough to return false.
  for (const std::string& problem : dyndns2.problems) lines.push_back("Problem: " + problem);
  return dyndns2.problems.empty();
}

// ServerHost is quoted only after ChooseServer has returned, so the line shows the value as it
// stands after the choice. CheckSettings calls this before ExplainProtocol, which reads the same
// settings.
std::string ServerLine(TClientSettings& settings,
                       const std::optional<std::string>& server_argument) {
  switch (ChooseServer(settings, server_argument)) {
    case TServerOrigin::kArgument:
      return "server: " + Quoted(settings.ServerHost) + ", named on the command line";
    case TServerOrigin::kSettingsFile:
      return "server: " + Quoted(settings.ServerHost) + ", from the settings file's server line";
    case TServerOrigin::kBuiltIn:
      break;
  }
  return "server: " + Quoted(settings.ServerHost) + ", built in";
}

// The password lines: where it comes from and whether it could be read,
// never any part of it. True when a password was found.
bool ExplainPassword(const TClientSettings& settings, std::vector<std::string>& lines) {
  // Without passwordfrom the password line alone counts, and an empty value is the same as none.
  if (settings.PasswordFrom.empty()) {
    lines.push_back(settings.Password.empty()
                        ? "password: not set"
                        : "password: set, " + std::to_string(settings.Password.size()) +
                              " characters");
    return !settings.Password.empty();
  }
  const std::unique_ptr<TPasswordSource> source = MakePasswordSource(settings);
  lines.push_back("passwordfrom: " + Quoted(settings.PasswordFrom) +
                  ", so the password comes from " + source->Where());
  if (!settings.Password.empty()) {
    lines.push_back("password: the password line is not used while passwordfrom is set");
  }
  // This really reads the password from its source, so the check finds the failures a run would
  // meet there; answer.problem gives the reason.
  TPasswordAnswer answer = source->Read();
  const std::optional<std::string_view> text = answer.Text();
  if (!text) {
    lines.push_back("password: cannot be read: " + answer.problem);
    return false;
  }
  // The length is taken before the wipe, because `text` is only a view and may look into the very
  // string that is wiped next.
  const std::size_t length = text->size();
  if (answer.password) WipeText(*answer.password);
  lines.push_back("password: read, " + std::to_string(length) + " characters");
  // An empty password that was read without error still counts as not found, as an empty password
  // line does.
  return length > 0;
}

// "14.25" for 14,250 ms: seconds with only the decimals that count.
std::string SecondsText(std::chrono::milliseconds span) {
  std::string text = std::to_string(span.count() / 1000);
  const auto rest = span.count() % 1000;
  if (rest == 0) return text;
  // Adding 1000 keeps the leading zeros: 250 becomes "1250", then "250", and the loop leaves "25";
  // 50 becomes "1050", then "050", then "05". The loop stops before the text is empty because
  // `rest` is not 0 here.
  std::string decimals = std::to_string(1000 + rest).substr(1);
  while (decimals.back() == '0') decimals.pop_back();
  text.append(".").append(decimals);
  return text;
}

// Expects a timeout that is set: CheckSettings skips the call for an empty one, which would
// otherwise get the warning below.
void ExplainTimeout(const std::string& timeout, std::vector<std::string>& lines) {
  const std::optional<int> seconds = TimeoutSeconds(timeout);
  if (!seconds) {
    // The numbers in the warning come from a default TExchangeBounds, so the text follows if those
    // defaults change.
    const TExchangeBounds defaults;
    lines.push_back("timeout: " + Quoted(timeout));
    lines.push_back(
        "Warning: timeout is not a number of seconds above 0, so a connection may "
        "take " +
        SecondsText(defaults.connect) + " seconds and a reply " + SecondsText(defaults.first_data) +
        " seconds, as without it");
    return;
  }
  lines.push_back("timeout: " + Quoted(timeout) + ", so a connection and a reply may take " +
                  std::to_string(*seconds) + " seconds each");
  // The text is parsed again because the comparison needs the number as written, not the seconds
  // that TimeoutSeconds made of it.
  if (ParseLenientInteger(timeout) > kLongestTimeoutSeconds) {
    lines.push_back("Warning: timeout is above " + std::to_string(kLongestTimeoutSeconds) +
                    " seconds, so " + std::to_string(kLongestTimeoutSeconds) + " seconds count");
  }
}

}  // namespace

// Counts spaces and tabs at both ends. " ab  " gives one note for 1 blank at the start and another
// for 2 at the end; a value without outer blanks gives an empty list.
std::vector<std::string> ValueBlankNotes(const std::string& key, std::string_view value) {
  std::vector<std::string> notes;
  std::size_t leading = 0;
  while (leading < value.size() && IsBlank(value[leading])) ++leading;
  if (leading > 0) {
    notes.push_back("the " + key + " value starts with " + Blanks(leading) + " part of it");
  }
  std::size_t trailing = 0;
  // The leading blanks are taken off the limit, so a value of blanks alone is counted once: for
  // three blanks `leading` is 3, the limit is 0, and only the first note is made. `leading` never
  // exceeds the size, so the subtraction can't wrap.
  while (trailing < value.size() - leading && IsBlank(value[value.size() - 1 - trailing])) {
    ++trailing;
  }
  if (trailing > 0) {
    notes.push_back("the " + key + " value ends with " + Blanks(trailing) + " part of it");
  }
  return notes;
}

// UnknownProtocol takes whole settings, so a set with only Protocol filled in is made for it.
// ExplainProtocol uses this same function, which keeps the wording alike wherever a protocol is
// judged.
std::string ProtocolProblem(const std::string& protocol) {
  TClientSettings settings;
  settings.Protocol = protocol;
  if (!UnknownProtocol(settings)) return {};
  return "protocol: " + Quoted(protocol) +
         " is none this client speaks: \"dyndns2\", or no protocol line for the service's own";
}

std::string LocalPickText(TIPAddress address) {
  const std::string dotted = FormatDottedQuad(address);
  return dotted == "0.0.0.0" ? "picks no local address, so 0.0.0.0 is sent"
                             : "picks the local address " + dotted;
}

// `input` must carry a callable choose_address; calling an empty std::function throws
// std::bad_function_call. When no file was read, the settings keep their defaults and the rest of
// the report is made from those.
TSettingsCheck CheckSettings(const TSettingsCheckInput& input) {
  TSettingsCheck check;
  ExplainWhichFile(input, check.lines);

  TClientSettings settings;
  if (input.file.state == TSettingsFileState::kRead) {
    // One pass over the bytes does both jobs: the reader fills `settings`, and the explainer adds
    // its remarks to the report. They therefore stand right after the line that names the file.
    TSettingsReader reader(settings, LineExplainer(check.lines));
    reader.Feed(input.file.bytes);
    reader.Finish();
  }

  check.lines.push_back(ServerLine(settings, input.server_argument));
  check.lines.push_back("username: " + ValueOrNotSet(settings.UserName));
  // Kept for the verdict, since settings.Password alone doesn't tell: with passwordfrom set, the
  // password comes from elsewhere.
  const bool has_password = ExplainPassword(settings, check.lines);
  check.lines.push_back("useip#: " + Quoted(settings.UseIPIndex) + ", " +
                        LocalPickText(input.choose_address(settings.UseIPIndex)));
  if (!settings.CheckEvery.empty())
    check.lines.push_back("checkevery: " + Quoted(settings.CheckEvery));
  const int check_every = ParseLenientInteger(settings.CheckEvery);
  // A value of 0 or below gets no warning here; only a positive number under the minimum is said
  // to be raised to it.
  if (check_every > 0 && check_every < kShortestCheckEverySeconds) {
    check.lines.push_back("Warning: checkevery is below " +
                          std::to_string(kShortestCheckEverySeconds) +
                          " seconds, so checks come every " +
                          std::to_string(kShortestCheckEverySeconds) + " seconds");
  }
  // Looks at the password line itself, so the warning also comes when passwordfrom is set and that
  // line is not used: the password is in the file all the same.
  if (!settings.Password.empty() && !input.file.others_may_read.empty()) {
    check.lines.push_back("Warning: the settings file holds the password and " +
                          input.file.others_may_read + "; make it readable by its owner only");
  }
  if (!settings.CheckIP.empty()) check.lines.push_back("checkip: " + Quoted(settings.CheckIP));
  if (!settings.CaFile.empty()) check.lines.push_back("cafile: " + Quoted(settings.CaFile));
  if (!settings.Timeout.empty()) ExplainTimeout(settings.Timeout, check.lines);

  const bool protocol_ready = ExplainProtocol(settings, check.lines);
  const bool has_user = !settings.UserName.empty();
  check.account_complete = has_user && has_password && protocol_ready;
  // The protocol comes first, so when it can't be used the verdict doesn't mention a missing user
  // name or password; the lines above still show them. Past the second test at least one of the
  // two is missing, which is why has_password alone means that the user name is.
  if (!protocol_ready) {
    check.lines.push_back("Not ready: the protocol's settings cannot be used");
  } else if (check.account_complete) {
    check.lines.push_back("Ready: user name and password are set");
  } else if (has_password) {
    check.lines.push_back("Not ready: no user name");
  } else if (has_user) {
    check.lines.push_back("Not ready: no password");
  } else {
    check.lines.push_back("Not ready: no user name and no password");
  }
  // Has to come after the explanations, which still look at whether the password is empty and how
  // long it is.
  WipeText(settings.Password);
  return check;
}

// Gathers everything that depends on the machine, so that CheckSettings can work from a plain
// struct. The path is filled in whether or not the file exists, because the messages about a file
// that can't be used name it too.
TSettingsCheckInput GatherSettingsFacts(
    std::function<TIPAddress(const std::string&)> choose_address,
    std::optional<std::string> server_argument) {
  TSettingsCheckInput input;
  input.choose_address = std::move(choose_address);
  input.server_argument = std::move(server_argument);
  input.file = ReadSettingsFile();
  input.directory = WorkingDirectoryPath();
  input.path = InWorkingDirectory(kSettingsFileName);
  // The names serve only the search for a misnamed file, which ExplainWhichFile skips after a
  // successful read, so the directory is not listed then.
  if (input.file.state != TSettingsFileState::kRead)
    input.directory_names = WorkingDirectoryNames();
  return input;
}
