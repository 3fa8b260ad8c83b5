/*
 * Builds the whole text of a dyndns2 update front to back in one buffer: the path and query first,
 * then the header lines with the account last. Both the path and the query values go through the
 * percent-encoder that UpdateRequest.cpp defines. The text leaves without its final line end,
 * which SendRequest appends.
 */
#include "update/service/Dyndns2Request.h"

#include "update/service/UpdateRequest.h"
#include "update/text/Base64.h"
#include "update/text/WipeText.h"

namespace {

constexpr std::string_view kGet = "GET ";
constexpr std::string_view kHostNames = "?hostname=";
constexpr std::string_view kAddress = "&myip=";
constexpr std::string_view kVersion = " HTTP/1.0\r\n";
constexpr std::string_view kHost = "Host: ";
constexpr std::string_view kUserAgent = "\r\nUser-Agent: ";
constexpr std::string_view kAuthorization = "\r\nAuthorization: Basic ";

// Encodes the pieces between slashes and puts the slashes back as they were: "/nic/up date"
// becomes "/nic/up%20date". The piece after the last slash ends the loop, and an empty path
// appends nothing.
void AppendPath(std::string_view path, std::string& out) {
  for (;;) {
    const std::size_t slash = path.find('/');
    AppendPercentEncoded(path.substr(0, slash), out);
    if (slash == std::string_view::npos) return;
    out.push_back('/');
    path.remove_prefix(slash + 1);
  }
}

}  // namespace

std::string ComposeDyndns2Request(const TDyndns2Request& request) {
  // The credentials are joined in a buffer of their own, sized once, so
  // that no grown-out-of copy of the password stays behind; it is wiped as
  // soon as it is encoded.
  std::string credentials;
  credentials.reserve(request.user_name.size() + 1 + request.password.size());
  credentials.append(request.user_name).append(":").append(request.password);

  std::size_t names = 0;
  // Three bytes for each character is the encoder's worst case and one more covers the comma:
  // "a.example" counts 3 * 9 + 1 = 28.
  for (const std::string& name : request.host_names) names += 3 * name.size() + 1;
  std::string text;
  text.reserve(kGet.size() + 3 * request.path.size() + kHostNames.size() + names + kAddress.size() +
               3 * request.address.size() + kVersion.size() + kHost.size() +
               request.host_header.size() + kUserAgent.size() + sizeof kDyndns2UserAgent +
               kAuthorization.size() + Base64Length(credentials.size()));
  text.append(kGet);
  AppendPath(request.path, text);
  text.append(kHostNames);
  for (std::size_t i = 0; i < request.host_names.size(); ++i) {
    if (i > 0) text.push_back(',');
    AppendPercentEncoded(request.host_names[i], text);
  }
  text.append(kAddress);
  AppendPercentEncoded(request.address, text);
  text.append(kVersion).append(kHost).append(request.host_header);
  text.append(kUserAgent).append(kDyndns2UserAgent);
  text.append(kAuthorization);
  AppendBase64(credentials, text);
  WipeText(credentials);
  return text;
}
