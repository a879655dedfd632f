/*
 * Builds and reads the texts that pass between pages and native fetches for them. Requests start
 * from a fixed template with a 60 s timeout. Reply bodies become escaped script text, and failures
 * become error strings. A page's length-prefixed header text is parsed into header pairs, and a
 * reply's status and headers are written as a script object literal. In that literal, repeated
 * headers are first joined under one name, and a Set-Cookie value is split back into its cookies.
 */
#include "core/bridge/RemoteData.h"

#include "core/bridge/PercentText.h"
#include "platform/script/AsciiText.h"
#include "platform/script/ScriptText.h"

#include <algorithm>
#include <optional>

namespace {

constexpr double kRequestTimeoutSeconds = 60;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kExpires = "expires=";
// From the start of "expires=" to the comma after a three-letter weekday.
constexpr std::size_t kWeekdayCommaOffset = 11;
// The phone's transport errors carried their own codes; ours has only the description.
constexpr int kTransportErrorCode = -1;

// The leading decimal digits as a number (0 when there are none), as the page library writes
// lengths; capped so that a huge number simply runs past the text.
std::size_t leadingNumber(std::string_view text) {
    // The cap keeps value * 10 + 9 far inside size_t, so a long run of digits cannot wrap round to
    // a small length.
    constexpr std::size_t kCap = 1u << 30;
    std::size_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') break;
        value = std::min(kCap, value * 10 + static_cast<std::size_t>(c - '0'));
    }
    return value;
}

// The bytes of the first `characters` UTF-8 characters of text; nothing when text is shorter.
std::optional<std::size_t> bytesOfCharacters(std::string_view text, std::size_t characters) {
    std::size_t bytes = 0;
    for (; characters > 0; --characters) {
        // A count that runs past the end fails, so a length longer than the remaining text breaks
        // the form.
        if (bytes >= text.size()) return std::nullopt;
        // Counts the lead byte, then skips continuation bytes (10xxxxxx): for "é!" and one
        // character the result is 2 bytes.
        ++bytes;
        while (bytes < text.size() && (static_cast<unsigned char>(text[bytes]) & 0xC0) == 0x80) ++bytes;
    }
    return bytes;
}

// One length-prefixed field at the start of text: the field (empty when its length is below 1)
// and what follows it; nothing when the form is broken.
struct Field {
    std::string_view value;
    std::string_view rest;
};
// Example: "3~abc2~de" gives value "abc" and rest "2~de"; "~abc" reads length 0, so the value is
// empty and the rest is "abc".
std::optional<Field> takeField(std::string_view text) {
    const std::size_t tilde = text.find('~');
    if (tilde == std::string_view::npos) return std::nullopt;
    const std::string_view after = text.substr(tilde + 1);
    // Only the text before the tilde is read as the length, up to its first non-digit: "x3~ab"
    // reads 0.
    const auto bytes = bytesOfCharacters(after, leadingNumber(text.substr(0, tilde)));
    if (!bytes) return std::nullopt;
    return Field{after.substr(0, *bytes), after.substr(*bytes)};
}

// The set is built with an explicit length of 3 so that NUL counts as a line break too.
bool breaksLines(std::string_view text) { return text.find_first_of(std::string_view("\r\n\0", 3)) != text.npos; }

// In place: the text only shrinks, and a large answer is not copied once more.
void makeUnixLineBreaks(std::string& text) {
    // kept never passes i, so writes never overtake reads: "a\r\nb\rc" becomes "a\nb\nc".
    std::size_t kept = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            text[kept++] = '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            text[kept++] = text[i];
        }
    }
    text.resize(kept);
}

std::string singleQuoted(std::string_view text) { return "'" + platform::escapeScriptString(text) + "'"; }

std::string cookieArray(const std::vector<std::string>& cookies) {
    std::string array = "[";
    // Cookies are separated by "," with no space, for example ['a=1','b=2'].
    for (std::size_t i = 0; i < cookies.size(); ++i) array += (i > 0 ? "," : "") + singleQuoted(cookies[i]);
    return array + "]";
}

}  // namespace

namespace RemoteData {

platform::HttpRequest request(const std::string& url, std::string_view method, std::string body) {
    platform::HttpRequest request;
    request.url = url;
    request.timeoutSeconds = kRequestTimeoutSeconds;
    // Any other method, "put" or "DELETE" alike, leaves method and body at the request's defaults,
    // and the given body is discarded.
    if (platform::equalsIgnoringCase(method, "POST")) {
        request.method = "POST";
        request.body = std::move(body);
    }
    return request;
}

std::string replyText(std::string_view body) {
    std::string text = replaceInvalidUtf8(body);
    if (text.starts_with(kByteOrderMark)) text.erase(0, kByteOrderMark.size());
    // Line breaks are rewritten before escaping, while CR and LF are still raw bytes the pass can
    // see.
    makeUnixLineBreaks(text);
    return platform::escapeScriptString(text);
}

std::string errorText(int code, std::string_view description) {
    // Example: errorText(-1, "timed out") gives "error -- code: -1, localizedDescription: timed
    // out".
    return "error -- code: " + std::to_string(code) + ", localizedDescription: " + std::string(description);
}

std::string transportErrorText(const platform::HttpResponse& response) {
    return errorText(kTransportErrorCode, response.error);
}

std::string statusErrorText(long status) { return "error -- code: " + std::to_string(status); }

std::vector<platform::HttpHeader> parseHeaderText(std::string_view text) {
    std::vector<platform::HttpHeader> headers;
    // Example: "4~Host3~abc" yields Host: abc. A broken pair stops the loop but keeps the pairs
    // already found, and trailing text without a tilde is ignored.
    while (text.find('~') != std::string_view::npos) {
        const auto name = takeField(text);
        if (!name) break;
        const auto value = takeField(name->rest);
        if (!value) break;
        text = value->rest;
        // These skips come after text has advanced, so the pair that follows still parses.
        if (name->value.empty() || value->value.empty()) continue;
        if (breaksLines(name->value) || breaksLines(value->value)) continue;
        headers.push_back({std::string(name->value), std::string(value->value)});
    }
    return headers;
}

std::string statusText(long status) {
    // Eighteen codes have a text; any other code, 307 or 418 for example, gives an empty string.
    switch (status) {
        case 200: return "OK";
        case 201: return "CREATED";
        case 202: return "Accepted";
        case 203: return "Partial Information";
        case 204: return "No Response";
        case 301: return "Moved";
        case 302: return "Found";
        case 303: return "Method";
        case 304: return "Not Modified";
        case 400: return "Bad request";
        case 401: return "Unauthorized";
        case 402: return "PaymentRequired";
        case 403: return "Forbidden";
        case 404: return "Not found";
        case 500: return "Internal Error";
        case 501: return "Not implemented";
        case 502: return "Service temporarily overloaded";
        case 503: return "Gateway timeout";
        default: return "";
    }
}

std::vector<platform::HttpHeader> joinRepeatedHeaders(const std::vector<platform::HttpHeader>& headers) {
    std::vector<platform::HttpHeader> joined;
    for (const auto& header : headers) {
        // Names compare without case, so [A: 1, a: 2, B: 3] becomes [A: "1, 2", B: 3], keeping the
        // first spelling seen.
        const auto same = std::find_if(joined.begin(), joined.end(), [&header](const platform::HttpHeader& known) {
            return platform::equalsIgnoringCase(known.name, header.name);
        });
        if (same == joined.end()) {
            joined.push_back(header);
        } else {
            same->value += ", " + header.value;
        }
    }
    return joined;
}

std::vector<std::string> splitCookies(std::string_view value) {
    std::vector<std::string> cookies;
    while (true) {
        // "expires=" plus a three-letter weekday is 11 characters. In "a=1; expires=Wed, x, b=2",
        // "expires=" starts at 5 and the first comma is at 16, so the split moves on to the comma
        // after x. Only the first "expires=" and the first comma are compared on each pass.
        std::size_t comma = value.find(',');
        const std::size_t expires = platform::findIgnoringCase(value, kExpires);
        if (comma != std::string_view::npos && expires != std::string_view::npos &&
            comma == expires + kWeekdayCommaOffset) {
            comma = value.find(',', comma + 1);
        }
        if (comma == std::string_view::npos) break;
        cookies.emplace_back(value.substr(0, comma));
        // Skips the comma and one following character; min keeps substr in range when the comma is
        // the last character.
        value = value.substr(std::min(value.size(), comma + 2));
    }
    // The text after the last split is always kept, so an empty value still yields one empty
    // cookie.
    cookies.emplace_back(value);
    return cookies;
}

std::string extrasScript(const platform::HttpResponse& response) {
    // The status is written as a quoted string, for example status:'404',statusText:'Not found'.
    std::string extras = "{status:'" + std::to_string(response.status) + "',statusText:" +
                         singleQuoted(statusText(response.status)) + ",headers: {";
    for (const auto& header : joinRepeatedHeaders(response.headers)) {
        extras += singleQuoted(header.name) + ":" + singleQuoted(header.value) + ",";
        if (platform::equalsIgnoringCase(header.name, "Set-Cookie")) {
            // 'All-Cookies' comes right after the joined Set-Cookie entry and holds each of its
            // cookies as its own string.
            extras += "'All-Cookies':" + cookieArray(splitCookies(header.value)) + ",";
        }
    }
    return extras + "} }";
}

}  // namespace RemoteData
