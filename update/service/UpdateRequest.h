// The update request line the service's CGI expects.
#ifndef KESTRUNE_UPDATE_SERVICE_UPDATEREQUEST_H_
#define KESTRUNE_UPDATE_SERVICE_UPDATEREQUEST_H_

#include <string>
#include <string_view>

// Every byte other than A-Z, a-z, 0-9, "-", ".", "_" and "~" as "%" and two
// upper-case hex digits, so that no value can end the field, the query or
// the request line it travels in.
std::string PercentEncode(std::string_view value);
// The same, appended to `out`, so that an encoded password goes straight
// into the request and nowhere else.
void AppendPercentEncoded(std::string_view value, std::string& out);

// "GET /cgi-bin/cgi_updateip.exe?username=..&password=..&ipaddress=.. HTTP/1.0",
// followed by "\r\nHost: HOST" when `host` is not empty.
std::string ComposeRequestLine(std::string_view user_name, std::string_view password,
                               std::string_view ip_address, std::string_view host = {});

#endif  // KESTRUNE_UPDATE_SERVICE_UPDATEREQUEST_H_
