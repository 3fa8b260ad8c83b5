/*
 * Turns the raw HTTP reply to a dyndns2 update into one answer per host name, then into texts and
 * a single verdict. ReadDyndns2Reply checks the reply as a whole, strips the header and matches
 * body lines to host names by position; ReadAnswerLine judges each line by its first word. The
 * texts and the verdict are worked out from the stored statuses, so the reply itself is not read
 * again. A reply that cannot be read still yields an entry for each host name, marked kNoAnswer.
 */
#include "update/service/Dyndns2Reply.h"

#include <algorithm>

#include "update/service/HttpStatus.h"
#include "update/text/Ipv4Text.h"
#include "update/text/PrintableText.h"

namespace {

constexpr int kHttpUnauthorized = 401;
// How much of an unknown word the log shows.
constexpr std::size_t kLongestWordShown = 40;

struct TWord {
  std::string_view word;
  TDyndns2Status status;
  const char* meaning;
};

// The providers' words and what each means to the user.
constexpr TWord kWords[] = {
    {"good", TDyndns2Status::kUpdated, "updated"},
    {"nochg", TDyndns2Status::kUnchanged, "already pointed here, nothing changed"},
    {"badauth", TDyndns2Status::kFatal, "wrong user name or password"},
    {"!donator", TDyndns2Status::kFatal,
     "the request uses a feature this account does not include"},
    {"notfqdn", TDyndns2Status::kFatal, "not a fully qualified host name"},
    {"nohost", TDyndns2Status::kFatal, "no such host name in this account"},
    {"numhost", TDyndns2Status::kFatal, "too many host names in one request"},
    {"abuse", TDyndns2Status::kFatal, "the provider blocked this host name for abuse"},
    {"badagent", TDyndns2Status::kFatal, "the provider refuses this client"},
    {"!yours", TDyndns2Status::kFatal, "this host name belongs to another account"},
    {"!active", TDyndns2Status::kFatal, "this host name is not active at the provider"},
    {"badsys", TDyndns2Status::kFatal, "the provider does not take this kind of update"},
    {"dnserr", TDyndns2Status::kProviderTrouble, "a DNS error at the provider"},
    {"911", TDyndns2Status::kProviderTrouble, "trouble at the provider"},
};

// Exact and case-sensitive: "good" is found, "Good" and "good," are not. Null means the word is
// not in the table.
const TWord* FindWord(std::string_view word) {
  for (const TWord& known : kWords) {
    if (known.word == word) return &known;
  }
  return nullptr;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Narrows the view without copying, so the result is valid only as long as the text behind it.
std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// "HTTP/1.x NNN" and whatever reason follows.
int StatusOf(std::string_view line) {
  constexpr std::string_view kStart = "HTTP/1.";
  // The prefix has 7 characters and 5 more are needed, as in "HTTP/1.1 200" with its 12. This
  // check lets the indexes 0 to 4 below go unchecked.
  if (!line.starts_with(kStart) || line.size() < kStart.size() + 5) return 0;
  const std::string_view rest = line.substr(kStart.size());
  // For "HTTP/1.1 200 OK" the rest is "1 200 OK", which gives 2 * 100 + 0 * 10 + 0 = 200.
  // "HTTP/1.1 2000" fails on the character after the third digit. 0 stands for no status line.
  if (!IsDigit(rest[0]) || rest[1] != ' ' || !IsDigit(rest[2]) || !IsDigit(rest[3]) ||
      !IsDigit(rest[4]) || (rest.size() > 5 && rest[5] != ' ')) {
    return 0;
  }
  return (rest[2] - '0') * 100 + (rest[3] - '0') * 10 + (rest[4] - '0');
}

// The next line ended by LF (a CR before it dropped), or the rest.
std::string_view NextLine(std::string_view& text) {
  // Without an LF, substr takes everything and the text becomes empty, so loops over this function
  // end. An empty result may be a blank line or the end of the text; callers test the text first
  // to tell them apart.
  const std::size_t end = text.find('\n');
  std::string_view line = text.substr(0, end);
  text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

TDyndns2HostAnswer ReadAnswerLine(std::string_view line, const std::string& host_name,
                                  std::string_view sent_address) {
  TDyndns2HostAnswer answer;
  answer.host_name = host_name;
  std::size_t word_end = 0;
  while (word_end < line.size() && !IsBlank(line[word_end])) ++word_end;
  const std::string_view word = line.substr(0, word_end);
  const std::string_view rest = TrimBlanks(line.substr(word_end));
  // The whole line is kept, not just its first word, so that messages can show what followed.
  // Dyndns2Cause cuts the first word out again.
  answer.word = std::string(line);
  const TWord* known = FindWord(word);
  if (known == nullptr) {
    answer.status = TDyndns2Status::kUnknown;
    return answer;
  }
  answer.status = known->status;
  // For refusals and provider trouble the word alone decides; text after it is not examined and
  // the address stays empty.
  if (known->status != TDyndns2Status::kUpdated && known->status != TDyndns2Status::kUnchanged) {
    return answer;
  }
  // A confirmation names the address it set, or none; anything else after
  // the word makes it no confirmation this reader can vouch for.
  if (rest.empty()) {
    // With no address named, the one sent is taken as set, so a confirmed answer has an address to
    // show.
    answer.address = std::string(sent_address);
  } else if (ParseDottedQuad(rest)) {
    answer.address = std::string(rest);
    if (rest != sent_address) answer.status = TDyndns2Status::kOtherAddress;
  } else {
    answer.status = TDyndns2Status::kUnknown;
  }
  return answer;
}

std::vector<TDyndns2HostAnswer> AllHosts(const std::vector<std::string>& host_names,
                                         TDyndns2Status status, std::string_view word = {}) {
  std::vector<TDyndns2HostAnswer> hosts;
  for (const std::string& name : host_names) {
    hosts.push_back({name, status, std::string(word), {}});
  }
  return hosts;
}

// The cut is made before PrintableText, so the limit counts raw bytes: a word of 45 shows its
// first 40 and "...".
std::string Shown(std::string_view word) {
  std::string shown(word.substr(0, kLongestWordShown));
  if (word.size() > kLongestWordShown) shown += "...";
  return "\"" + PrintableText(shown) + "\"";
}

}  // namespace

TDyndns2Reply ReadDyndns2Reply(std::string_view reply, const std::vector<std::string>& host_names,
                               std::string_view sent_address, std::size_t reply_limit) {
  TDyndns2Reply result;
  // Replaces any hosts gathered so far with kNoAnswer for all, but leaves http_status as it was: 0
  // before the status line is read, the real status after.
  const auto unreadable = [&](std::string problem) {
    result.problem = std::move(problem);
    result.hosts = AllHosts(host_names, TDyndns2Status::kNoAnswer);
    return result;
  };
  // A reply of exactly the limit is refused too, as the message says.
  if (reply.size() >= reply_limit) {
    return unreadable("the answer is too long (" + std::to_string(reply_limit) + " bytes or more)");
  }
  if (reply.find('\0') != std::string_view::npos) {
    return unreadable("the answer holds a zero byte");
  }
  std::string_view rest = reply;
  result.http_status = StatusOf(NextLine(rest));
  if (result.http_status == 0) {
    return unreadable(reply.empty() ? "no answer came" : "the answer is not HTTP");
  }
  for (;;) {
    // The header must end with an empty line, whatever the status. "HTTP/1.1 200 OK" with a line
    // end and a blank line passes with an empty body, and then each host name gets kNoAnswer.
    if (rest.empty()) return unreadable("the answer ends inside its header");
    if (NextLine(rest).empty()) break;
  }
  if (result.http_status == kHttpUnauthorized) {
    // The word is filled in as if the provider had sent it, so a 401 takes the same fatal path as
    // a "badauth" line.
    result.hosts = AllHosts(host_names, TDyndns2Status::kFatal, "badauth");
    return result;
  }
  if (result.http_status != kHttpOk) {
    result.hosts = AllHosts(host_names, TDyndns2Status::kHttpError);
    return result;
  }

  std::vector<std::string_view> lines;
  while (!rest.empty()) {
    const std::string_view line = NextLine(rest);
    // Measured before trimming, so blanks count towards the limit. One overlong line rejects the
    // whole reply, including lines already collected.
    if (line.size() > kLongestDyndns2Line) {
      return unreadable("a line of the answer is longer than " +
                        std::to_string(kLongestDyndns2Line) + " bytes");
    }
    // Blank lines carry no answer; providers end the last one or not.
    if (!TrimBlanks(line).empty()) lines.push_back(TrimBlanks(line));
  }
  // Lines are matched to host names by position alone, so with a surplus line no match can be
  // relied on. Fewer lines are accepted and handled below.
  if (lines.size() > host_names.size()) {
    return unreadable("the answer has " + std::to_string(lines.size()) + " lines for " +
                      std::to_string(host_names.size()) + " host names");
  }
  for (std::size_t i = 0; i < host_names.size(); ++i) {
    if (i < lines.size()) {
      // The first host's answer is pushed before a later turn looks at hosts[0]. For three host
      // names, a lone "badauth" makes all three kFatal, while a lone "good" updates the first and
      // leaves two with kNoAnswer.
      result.hosts.push_back(ReadAnswerLine(lines[i], host_names[i], sent_address));
    } else if (lines.size() == 1 && (result.hosts[0].status == TDyndns2Status::kFatal ||
                                     result.hosts[0].status == TDyndns2Status::kProviderTrouble)) {
      // One refusal for all: the account, not a host name, was turned down,
      // or the provider cannot take any update now.
      TDyndns2HostAnswer same = result.hosts[0];
      same.host_name = host_names[i];
      result.hosts.push_back(same);
    } else {
      result.hosts.push_back({host_names[i], TDyndns2Status::kNoAnswer, {}, {}});
    }
  }
  return result;
}

std::string Dyndns2Cause(const TDyndns2HostAnswer& answer, int http_status) {
  const std::string_view word = answer.word;
  // Null for an unknown or empty word. The kFatal and kProviderTrouble cases use it unchecked:
  // such an answer must carry a word from the table, as those made by ReadDyndns2Reply do.
  const TWord* known = FindWord(word.substr(0, word.find_first_of(" \t")));
  switch (answer.status) {
    case TDyndns2Status::kUpdated:
      return "updated to " + answer.address;
    case TDyndns2Status::kUnchanged:
      return "already at " + answer.address + ", nothing changed";
    case TDyndns2Status::kOtherAddress:
      return "not updated: the provider answered " + Shown(answer.word) +
             ", which is not the address sent";
    case TDyndns2Status::kFatal:
      // Comes before the table's meaning so that the user sees the HTTP error and not a word the
      // provider never sent.
      if (http_status == kHttpUnauthorized) return "wrong user name or password (HTTP error 401)";
      return std::string(known->meaning) + " (" + Shown(answer.word) + ")";
    case TDyndns2Status::kProviderTrouble:
      return std::string(known->meaning) + " (" + Shown(answer.word) + ")";
    case TDyndns2Status::kUnknown:
      return "not updated: unknown answer " + Shown(answer.word);
    case TDyndns2Status::kNoAnswer:
      return "not updated: no answer for this host name";
    case TDyndns2Status::kHttpError:
      return "not updated (HTTP error " + std::to_string(http_status) + ")";
  }
  return {};
}

// Adds what the status means for later automatic updates. These are words only: nothing here holds
// an update back, so the texts must agree with the code that does.
std::string DescribeDyndns2Answer(const TDyndns2HostAnswer& answer, int http_status) {
  const std::string cause = Dyndns2Cause(answer, http_status);
  if (answer.status == TDyndns2Status::kFatal) {
    return cause + "; no automatic updates until the settings change";
  }
  if (answer.status == TDyndns2Status::kProviderTrouble) {
    return cause + "; the next automatic update waits at least 30 minutes";
  }
  return cause;
}

TDyndns2Verdict Dyndns2Verdict(const TDyndns2Reply& reply) {
  const auto any = [&](TDyndns2Status status) {
    return std::any_of(reply.hosts.begin(), reply.hosts.end(),
                       [&](const TDyndns2HostAnswer& host) { return host.status == status; });
  };
  // The order ranks the outcomes: one fatal host decides for all, even if the others were updated.
  if (any(TDyndns2Status::kFatal)) return TDyndns2Verdict::kFatal;
  // all_of is true for an empty list, so without this test a reply with no hosts would count as
  // confirmed.
  if (!reply.hosts.empty() &&
      std::all_of(reply.hosts.begin(), reply.hosts.end(), [](const TDyndns2HostAnswer& host) {
        return host.status == TDyndns2Status::kUpdated || host.status == TDyndns2Status::kUnchanged;
      })) {
    return TDyndns2Verdict::kConfirmed;
  }
  // Reached when at least one host is unconfirmed and none is fatal, or there are no hosts.
  // Updated plus provider trouble gives kProviderTrouble; updated plus no answer gives kFailed.
  if (any(TDyndns2Status::kProviderTrouble)) return TDyndns2Verdict::kProviderTrouble;
  return TDyndns2Verdict::kFailed;
}
