// Check pages: web pages that show the address a request comes from, which
// behind a router is the public address rather than any of this machine's.
#ifndef KESTRUNE_UPDATE_ADDRESS_CHECKPAGES_H_
#define KESTRUNE_UPDATE_ADDRESS_CHECKPAGES_H_

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/SockDef.h"
#include "update/service/ExchangeBounds.h"
#include "update/text/LogSink.h"
#include "update/time/Clocks.h"

// One page, from an "http://HOST[:PORT]/PATH" or "https://HOST[:PORT]/PATH"
// address.
struct TCheckPage {
  std::string url;     // as written in the settings
  std::string server;  // HOST or HOST:PORT, as the Host: line names it
  std::string path;    // "/" when the address has none
  bool secure = false;
  // For a secure page: PEM certificates trusted beside the system's store.
  std::string ca_file;
  // How long asking it may wait, as an update's exchange would.
  TExchangeBounds bounds;
};

// What the settings key checkip asks for.
struct TCheckIPSetting {
  enum class TKind { kLocal, kRouter, kPages, kInvalid };
  TKind kind = TKind::kLocal;
  std::vector<TCheckPage> pages;
  // For kInvalid: what is wrong, in words for the log.
  std::string problem;
};

// An empty (or blank) value keeps the local interfaces; "router" asks the
// router; otherwise every blank-separated word must be a page's address.
TCheckIPSetting ParseCheckIP(const std::string& value);

// The one address a page body shows. An address is a run of digits and
// dots, a full stop at either end dropped, that is four decimal numbers of
// 0 to 255 without leading zeros; other runs (version numbers, 1.2.3.456,
// 01.2.3.4) are not addresses. The body counts only when it shows exactly
// one distinct address, however often.
std::optional<TIPAddress> FindAddressInPage(std::string_view body);

// What asking a page gave.
struct TPageAnswer {
  std::optional<TIPAddress> address;
  // Why the page gave no address, in words for the log.
  std::string failure;
};

constexpr TMillis kPageAnswerKept = std::chrono::minutes(5);

// The pages' answers, kept for five minutes: a page is asked at most once in
// that time, however often checks come, so that its owner never sees this
// client as a nuisance.
class TCheckPageAnswers {
 public:
  using TAsk = std::function<TPageAnswer(const TCheckPage&)>;
  // The answer `page` gave within the last five minutes, or `ask`'s.
  TPageAnswer Answer(const TCheckPage& page, TSteadyTime now, const TAsk& ask);

 private:
  struct TKept {
    TPageAnswer answer;
    TSteadyTime asked_at;
  };
  std::map<std::string, TKept> kept_;
};

// One HTTP/1.0 GET of the page with the exchange's own bounds; over TLS for a
// secure page, whose certificate must hold as the update server's does.
TPageAnswer AskCheckPage(const TCheckPage& page);

// Asks the pages in order. Every page that answers with an address must
// give the same one; the first that disagrees ends the search with none.
// Also none when no page gave an address. Writes a line for every page.
std::optional<TIPAddress> FindPagesAddress(const std::vector<TCheckPage>& pages,
                                           TCheckPageAnswers& answers, TSteadyTime now,
                                           const TCheckPageAnswers::TAsk& ask, LogSink& log);

#endif  // KESTRUNE_UPDATE_ADDRESS_CHECKPAGES_H_
