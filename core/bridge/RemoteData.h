#pragma once

#include "platform/io/Http.h"

#include <string>
#include <string_view>
#include <vector>

// The texts that pages and native code exchange around remote requests made for the page: the
// request headers a page writes as one text, the reply text placed in injected script, status
// texts and error texts. Shared by every command that fetches for the page.
namespace RemoteData {

// The request every page fetch starts from: 60 s, POST only when method is "POST" in any case
// (body sent as it is, UTF-8), otherwise a GET without a body.
platform::HttpRequest request(const std::string& url, std::string_view method, std::string body);

// A reply body ready for a double-quoted script string: read as UTF-8 (bad bytes become U+FFFD),
// a leading byte-order mark dropped, CRLF, CR and LF each made one line feed, then escaped.
std::string replyText(std::string_view body);

// "error -- code: %d, localizedDescription: %@".
std::string errorText(int code, std::string_view description);
// The error text for a request that got no reply.
std::string transportErrorText(const platform::HttpResponse& response);
// "error -- code: %d" for a reply with a status the page treats as failure.
std::string statusErrorText(long status);

// Pairs written as <name length>~<name><value length>~<value>, lengths in characters. A pair
// without a name or a value is skipped; text that breaks the form ends the list. Pairs whose
// name or value hold line breaks are dropped, so a page can only add headers, never lines.
std::vector<platform::HttpHeader> parseHeaderText(std::string_view text);

// The short status text the page library knows for a code; "" for codes it does not know.
std::string statusText(long status);

// The reply's headers, one per name in the order names first appear, repeated values joined
// with ", ".
std::vector<platform::HttpHeader> joinRepeatedHeaders(const std::vector<platform::HttpHeader>& headers);

// The cookies of a joined Set-Cookie value. The comma after an expiry date's weekday
// ("expires=Wed, 09 Jun ...") does not split.
std::vector<std::string> splitCookies(std::string_view value);

// The script object literal describing a reply: its status, status text and headers, and after
// a Set-Cookie header its cookies as 'All-Cookies'.
std::string extrasScript(const platform::HttpResponse& response);

}  // namespace RemoteData
