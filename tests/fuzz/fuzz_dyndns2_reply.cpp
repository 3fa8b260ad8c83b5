// The dyndns2 answer reader against whatever a server sends. The first byte
// says how many host names were asked (1 to 20), the rest is the reply as the
// exchange keeps it. Whatever comes, every host name gets exactly one
// answer, in order, and only "good" or "nochg" lines naming the address
// sent can make the answer a confirmation.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tests/fuzz/FuzzCheck.h"
#include "update/service/Dyndns2Reply.h"
#include "update/service/Reply.h"

namespace {

constexpr char kSent[] = "203.0.113.7";

bool Printable(const std::string& text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t count = data[0] % 20 + 1;
  std::string_view reply(reinterpret_cast<const char*>(data + 1), size - 1);
  if (reply.size() > kReplyCapacity) reply = reply.substr(0, kReplyCapacity);
  std::vector<std::string> names;
  for (std::size_t i = 0; i < count; ++i) names.push_back("h" + std::to_string(i) + ".example");

  const TDyndns2Reply answer = ReadDyndns2Reply(reply, names, kSent, kReplyCapacity);
  FUZZ_CHECK(answer.hosts.size() == names.size(), "one answer per host name");
  for (std::size_t i = 0; i < names.size(); ++i) {
    const TDyndns2HostAnswer& host = answer.hosts[i];
    FUZZ_CHECK(host.host_name == names[i], "answers in the order asked");
    FUZZ_CHECK(answer.problem.empty() || host.status == TDyndns2Status::kNoAnswer,
               "an unreadable answer gave " + Escaped(host.word));
    if (host.status == TDyndns2Status::kUpdated || host.status == TDyndns2Status::kUnchanged) {
      FUZZ_CHECK(host.address == kSent, "confirmed another address: " + Escaped(host.address));
      FUZZ_CHECK(host.word.starts_with("good") || host.word.starts_with("nochg"),
                 "confirmed by " + Escaped(host.word));
      FUZZ_CHECK(host.word.size() <= kLongestDyndns2Line, "a line past the bound was read");
    }
    const std::string line = DescribeDyndns2Answer(host, answer.http_status);
    FUZZ_CHECK(!line.empty() && Printable(line), "log line " + Escaped(line));
  }
  if (Dyndns2Verdict(answer) == TDyndns2Verdict::kConfirmed) {
    FUZZ_CHECK(answer.http_status == 200 && answer.problem.empty(), "confirmed without a 200");
    FUZZ_CHECK(reply.size() < kReplyCapacity, "confirmed by a reply that filled the buffer");
  }
  FUZZ_CHECK(Printable(answer.problem), "problem " + Escaped(answer.problem));
  return 0;
}
