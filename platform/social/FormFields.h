#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::social {

// Name-value pairs as the network's addresses carry them ("a=1&b=2").
using Parameters = std::map<std::string, std::string>;

// Splits at "&" and the first "=" of each pair and percent-decodes both sides ("+" is a space);
// every pair in order, repeated names included.
std::vector<std::pair<std::string, std::string>> parseFormPairs(std::string_view text);
// The same, later pairs winning over earlier ones of the same name.
Parameters parseForm(std::string_view text);

// The pairs in name order, each side percent-encoded.
std::string encodeForm(const Parameters& parameters);

// The address with the pairs appended as its query ("?" or "&" as the address needs).
std::string withQuery(const std::string& address, const Parameters& parameters);

}  // namespace platform::social
