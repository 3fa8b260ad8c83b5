// The dyndns2 update request: one GET that updates one or more host names,
// with the account in a basic-authentication header.
#ifndef KESTRUNE_UPDATE_SERVICE_DYNDNS2REQUEST_H_
#define KESTRUNE_UPDATE_SERVICE_DYNDNS2REQUEST_H_

#include <string>
#include <string_view>
#include <vector>

// What providers insist on seeing: the client's name and version.
constexpr char kDyndns2UserAgent[] = "Kestrune/" KESTRUNE_VERSION;

struct TDyndns2Request {
  std::string_view host_header;  // the server, with ":PORT" when not the scheme's own
  std::string_view path;         // "/nic/update" or the provider's own
  const std::vector<std::string>& host_names;
  std::string_view address;
  std::string_view user_name;
  std::string_view password;
};

// "GET PATH?hostname=NAME[,NAME...]&myip=ADDRESS HTTP/1.0" with the Host,
// User-Agent and Authorization lines, each line but the last ended by CR LF
// (the exchange adds the request's end). HTTP/1.0, so that the reply ends
// where the server closes and never comes in chunks. Every value is
// percent-encoded, the path's "/" excepted; the credentials travel only in
// the header, as base64 of "user:password".
std::string ComposeDyndns2Request(const TDyndns2Request& request);

#endif  // KESTRUNE_UPDATE_SERVICE_DYNDNS2REQUEST_H_
