/*
 * Reads and writes the name-value pairs of URL queries and form bodies. parseFormPairs splits and
 * decodes, parseForm folds its result into a map, and encodeForm and withQuery write a map back
 * through Http::percentEncode.
 */
#include "platform/social/FormFields.h"

#include "platform/io/Files.h"
#include "platform/io/Http.h"

#include <algorithm>

namespace platform::social {

namespace {

std::string decodeField(std::string_view text) {
    std::string spaced(text);
    // Plus signs become spaces before percent-decoding, so an encoded %2B still ends as a plus:
    // a+b%2Bc reads as "a b+c".
    std::replace(spaced.begin(), spaced.end(), '+', ' ');
    return Files::percentDecode(spaced);
}

}  // namespace

std::vector<std::pair<std::string, std::string>> parseFormPairs(std::string_view text) {
    std::vector<std::pair<std::string, std::string>> pairs;
    while (!text.empty()) {
        const auto end = text.find('&');
        const std::string_view pair = text.substr(0, end);
        // Empty pairs, as in a=1&&b=2 or after a trailing &, are skipped.
        if (!pair.empty()) {
            const auto equals = pair.find('=');
            const std::string_view name = pair.substr(0, equals);
            // A pair without = has an empty value; =x has an empty name.
            const std::string_view value = equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1);
            pairs.emplace_back(decodeField(name), decodeField(value));
        }
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return pairs;
}

Parameters parseForm(std::string_view text) {
    Parameters fields;
    for (auto& [name, value] : parseFormPairs(text)) fields[name] = std::move(value);
    return fields;
}

std::string encodeForm(const Parameters& parameters) {
    std::string text;
    for (const auto& [name, value] : parameters) {
        if (!text.empty()) text += '&';
        text += Http::percentEncode(name) + "=" + Http::percentEncode(value);
    }
    return text;
}

std::string withQuery(const std::string& address, const Parameters& parameters) {
    if (parameters.empty()) return address;
    return address + (address.find('?') == std::string::npos ? "?" : "&") + encodeForm(parameters);
}

}  // namespace platform::social
