#pragma once

#include "core/config/DeviceTaggedURL.h"
#include "services/commerce/VantoroAdvertising.h"

#include <regex>
#include <string>
#include <vector>

// The fields of a queue message, split at each "~".
inline std::vector<std::string> tildeFields(const std::string& text) {
    std::vector<std::string> fields;
    for (std::size_t start = 0;;) {
        const auto end = text.find('~', start);
        fields.push_back(text.substr(start, end - start));
        if (end == std::string::npos) return fields;
        start = end + 1;
    }
}

// Whether the code decrypts, under the bundle's key, to hexadecimal numbers, this device's
// identifier and hexadecimal numbers.
inline bool isPromoCode(const std::string& code) {
    const std::string text = VantoroAdvertising::doEncryption(VantoroAdvertising::Operation::Decrypt, code);
    return std::regex_match(text, std::regex("[0-9A-F]{3,18}~" + deviceIdentifier() + "~[0-9A-F]{3,18}"));
}
