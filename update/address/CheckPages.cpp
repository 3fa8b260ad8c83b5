/*
 * Finds the public address by asking web pages and comparing what they show. ParseCheckIP turns
 * the setting into a list of pages; FindPagesAddress walks that list and gets each answer through
 * TCheckPageAnswers, which calls the function it is given only when it holds no fresh one.
 * AskCheckPage fetches a page and leaves the search of its text to FindAddressInPage. Failures
 * travel as words in TPageAnswer and are logged by FindPagesAddress, so the fetching code needs no
 * log.
 */
#include "update/address/CheckPages.h"

#include <algorithm>
#include <cstring>

#include "update/service/HttpStatus.h"
#include "update/service/UpdateExchange.h"
#include "update/text/Ipv4Text.h"
#include "update/text/PrintableText.h"
#include "update/text/ServerText.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::vector<std::string> Words(const std::string& value) {
  std::vector<std::string> words;
  std::size_t pos = 0;
  while (pos < value.size()) {
    if (IsBlank(value[pos])) {
      ++pos;
      continue;
    }
    const std::size_t start = pos;
    while (pos < value.size() && !IsBlank(value[pos])) ++pos;
    words.push_back(value.substr(start, pos - start));
  }
  return words;
}

// None when `word` is not an "http://HOST[:PORT]/PATH" or
// "https://HOST[:PORT]/PATH" address. A byte that could end or split the
// request line, or a user name before the host, makes it none too.
std::optional<TCheckPage> ParsePage(const std::string& word) {
  const bool secure = StartsWithNoCase(word, kHttpsScheme);
  if (!secure && !StartsWithNoCase(word, kHttpScheme)) return std::nullopt;
  // The cast matters: where char is signed, bytes from 0x80 up would be negative and count as
  // control characters.
  if (std::any_of(word.begin(), word.end(),
                  [](char c) { return static_cast<unsigned char>(c) <= ' ' || c == 0x7F; })) {
    return std::nullopt;
  }
  const std::string rest = word.substr(secure ? kHttpsScheme.size() : kHttpScheme.size());
  const std::size_t slash = rest.find('/');
  TCheckPage page{word,
                  rest.substr(0, slash),
                  slash == std::string::npos ? "/" : rest.substr(slash),
                  secure,
                  {},
                  {}};
  // A '?' or '#' ahead of the first slash ends up in the server part and is caught here; after the
  // slash both are left in the path.
  if (page.server.empty() || page.server.find_first_of("@?#") != std::string::npos) {
    return std::nullopt;
  }
  const std::size_t colon = page.server.find(':');
  if (colon != std::string::npos &&
      (colon == 0 || !ParsePort(std::string_view(page.server).substr(colon + 1)))) {
    return std::nullopt;
  }
  return page;
}

// The address a run of digits and dots stands for, if it is one; a full
// stop at either end belongs to the sentence around it.
std::optional<TIPAddress> DottedQuad(std::string_view run) {
  while (!run.empty() && run.front() == '.') run.remove_prefix(1);
  while (!run.empty() && run.back() == '.') run.remove_suffix(1);
  return ParseDottedQuad(run);
}

bool IsDigitOrDot(char c) { return c == '.' || (c >= '0' && c <= '9'); }

TPageAnswer Failure(std::string why) { return {std::nullopt, std::move(why)}; }

}  // namespace

TCheckIPSetting ParseCheckIP(const std::string& value) {
  const std::vector<std::string> words = Words(value);
  TCheckIPSetting setting;
  if (words.empty()) return setting;
  if (words.size() == 1 && words.front() == "router") {
    setting.kind = TCheckIPSetting::TKind::kRouter;
    return setting;
  }
  for (const std::string& word : words) {
    std::optional<TCheckPage> page = ParsePage(word);
    if (page) {
      setting.pages.push_back(std::move(*page));
      continue;
    }
    // One bad word spoils the whole setting: pages already parsed are dropped, so a typing error
    // does not quietly shorten the list.
    setting.kind = TCheckIPSetting::TKind::kInvalid;
    setting.pages.clear();
    setting.problem = "checkip: " + PrintableText(word) +
                      " is neither \"router\" nor an http://HOST[:PORT]/PATH address.";
    return setting;
  }
  setting.kind = TCheckIPSetting::TKind::kPages;
  return setting;
}

std::optional<TIPAddress> FindAddressInPage(std::string_view body) {
  std::optional<TIPAddress> found;
  std::size_t pos = 0;
  while (pos < body.size()) {
    if (!IsDigitOrDot(body[pos])) {
      ++pos;
      continue;
    }
    const std::size_t start = pos;
    while (pos < body.size() && IsDigitOrDot(body[pos])) ++pos;
    const std::optional<TIPAddress> address = DottedQuad(body.substr(start, pos - start));
    // pos already stands past the run, so skipping it cannot loop. In "v1.2: 203.0.113.7." the run
    // "1.2" is skipped and the second, less its full stop, is kept.
    if (!address) continue;
    if (found && *found != *address) return std::nullopt;
    found = address;
  }
  return found;
}

TPageAnswer TCheckPageAnswers::Answer(const TCheckPage& page, TSteadyTime now, const TAsk& ask) {
  const auto kept = kept_.find(page.url);
  // Failures are kept as well, so a dead page is not asked again any sooner. At exactly five
  // minutes an answer is stale. The key is the URL alone: a page listed twice in one search is
  // asked once, as the second look finds an age of 0.
  if (kept != kept_.end() && now - kept->second.asked_at < kPageAnswerKept) {
    return kept->second.answer;
  }
  TPageAnswer answer = ask(page);
  kept_[page.url] = {answer, now};
  return answer;
}

TPageAnswer AskCheckPage(const TCheckPage& page) {
  TUpdateExchange exchange;
  exchange.CaFile = page.ca_file;
  exchange.Bounds = page.bounds;
  if (!ConnectToServer(exchange, (page.secure ? "https://" : "") + page.server)) {
    return Failure("could not be reached (" + exchange.ConnectError + ")");
  }
  // The exchange ends the request with the empty line; the page's host
  // rides along as a header, as name-based web servers need it.
  SendRequest(exchange, "GET " + page.path + " HTTP/1.0\r\nHost: " + page.server);
  TReply& reply = exchange.Reply;
  // Tested first so that the log tells an empty reply from a bad status.
  if (reply.ReplyLength == 0) return Failure("sent no answer");
  const int status = ReadStatusCode(reply);
  if (status != kHttpOk) return Failure("answered with HTTP status " + std::to_string(status));
  // Everything from ReadPos to ReplyLength is searched, through a view into the exchange's own
  // buffer, so it must not be used after the exchange is gone.
  const std::string_view body(reply.ReplyBuffer.data() + reply.ReadPos,
                              static_cast<std::size_t>(reply.ReplyLength - reply.ReadPos));
  const std::optional<TIPAddress> address = FindAddressInPage(body);
  if (!address) return Failure("does not show exactly one IPv4 address");
  return {address, {}};
}

std::optional<TIPAddress> FindPagesAddress(const std::vector<TCheckPage>& pages,
                                           TCheckPageAnswers& answers, TSteadyTime now,
                                           const TCheckPageAnswers::TAsk& ask, LogSink& log) {
  std::optional<TIPAddress> agreed;
  const TCheckPage* agreed_by = nullptr;
  for (const TCheckPage& page : pages) {
    const TPageAnswer answer = answers.Answer(page, now, ask);
    const std::string name = "Check page " + PrintableText(page.url);
    if (!answer.address) {
      AddStatusLine(log, name + " " + answer.failure);
      continue;
    }
    AddStatusLine(log, name + " shows " + FormatDottedQuad(*answer.address));
    if (agreed && *agreed != *answer.address) {
      AddStatusLine(log, "The check pages disagree: " + PrintableText(agreed_by->url) + " shows " +
                             FormatDottedQuad(*agreed) + ".");
      return std::nullopt;
    }
    agreed = answer.address;
    agreed_by = &page;
  }
  if (!agreed) AddStatusLine(log, "No check page showed an address.");
  return agreed;
}
