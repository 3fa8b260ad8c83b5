#ifdef _WIN32
// libnatpmp's header tells Windows by the older macro name.
#ifndef WIN32
#define WIN32
#endif
#include <winsock2.h>
#else
#include <sys/select.h>
#endif
#include <natpmp.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "update/address/router/RouterProtocols.h"

namespace {

using TKind = TRouterAnswer::TKind;

// How long the gateway has to answer, retries included; libnatpmp's own
// schedule would go on retrying for about two minutes.
constexpr std::chrono::milliseconds kAnswerWithin{2000};

// The request's handle, closed on every path. By hand: a record the library
// fills in place, closed only when it opened.
class TNatPmp {
 public:
  TNatPmp() = default;
  TNatPmp(const TNatPmp&) = delete;
  TNatPmp& operator=(const TNatPmp&) = delete;
  ~TNatPmp() {
    if (open_) closenatpmp(&handle_);
  }
  int Open() {
    const int result = initnatpmp(&handle_, 0, 0);
    open_ = result == 0;
    return result;
  }
  natpmp_t* get() { return &handle_; }

 private:
  natpmp_t handle_{};
  bool open_ = false;
};

// libnatpmp's failures in words for the log.
std::string Failure(int result) {
  switch (result) {
    case NATPMP_ERR_CANNOTGETGATEWAY:
      return "there is no default gateway to ask";
    case NATPMP_ERR_NOGATEWAYSUPPORT:
      return "the default gateway does not answer NAT-PMP";
    case NATPMP_ERR_NOTAUTHORIZED:
      return "the gateway refuses NAT-PMP requests";
    case NATPMP_ERR_UNSUPPORTEDVERSION:
      return "the gateway speaks another NAT-PMP version";
    default:
      return "libnatpmp error " + std::to_string(result);
  }
}

class TNatPmpProtocol : public TRouterProtocol {
 public:
  std::string Name() const override { return "NAT-PMP"; }

  TRouterAnswer Ask() override {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + kAnswerWithin;
    TNatPmp natpmp;
    int result = natpmp.Open();
    if (result == 0) result = sendpublicaddressrequest(natpmp.get());
    if (result < 0) return {TKind::kNoAnswer, Failure(result)};
    natpmpresp_t response{};
    do {
      timeval wait{};
      result = getnatpmprequesttimeout(natpmp.get(), &wait);
      if (result < 0) return {TKind::kNoAnswer, Failure(result)};
      const auto left =
          std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
      if (left.count() <= 0) {
        return {TKind::kNoAnswer, "the default gateway did not answer within 2 seconds"};
      }
      const std::int64_t retry_us = std::int64_t{wait.tv_sec} * 1000000 + wait.tv_usec;
      if (retry_us > left.count()) {
        wait.tv_sec = static_cast<decltype(wait.tv_sec)>(left.count() / 1000000);
        wait.tv_usec = static_cast<decltype(wait.tv_usec)>(left.count() % 1000000);
      }
      fd_set readable;
      FD_ZERO(&readable);
      FD_SET(natpmp.get()->s, &readable);
      select(natpmp.get()->s + 1, &readable, nullptr, nullptr, &wait);
      // Reads the answer, or sends the request again when its retry time has come.
      result = readnatpmpresponseorretry(natpmp.get(), &response);
    } while (result == NATPMP_TRYAGAIN);
    if (result == NATPMP_ERR_NETWORKFAILURE) {
      // The gateway itself has no address outside (NAT-PMP's "network failure").
      return {TKind::kNoPublicAddress, "it reports a network failure"};
    }
    if (result < 0) return {TKind::kNoAnswer, Failure(result)};
    std::uint8_t bytes[4];
    std::memcpy(bytes, &response.pnu.publicaddress.addr, sizeof bytes);
    return {TKind::kAddress, std::to_string(bytes[0]) + "." + std::to_string(bytes[1]) + "." +
                                 std::to_string(bytes[2]) + "." + std::to_string(bytes[3])};
  }
};

}  // namespace

std::unique_ptr<TRouterProtocol> MakeNatPmpProtocol() {
  return std::make_unique<TNatPmpProtocol>();
}
