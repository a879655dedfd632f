/*
 * Reads the companion browser's settings from the main bundle's information dictionary. A missing
 * or non-text entry becomes empty text.
 */
#include "core/companion/OrvineSettings.h"

#include "platform/io/Bundle.h"
#include "platform/io/Json.h"

namespace {

std::string infoText(const char* key) {
    return platform::Json::textValue(platform::Bundle::main().objectForInfoDictionaryKey(key)).value_or("");
}

}  // namespace

OrvineSettings OrvineSettings::read() {
    const auto version = platform::Bundle::main().objectForInfoDictionaryKey("OrvineVersion");
    // The values follow the struct's field order. A version that is not an integer, such as the
    // text "3", reads as 0.
    return OrvineSettings{infoText("OrvineWebSite"),      infoText("OrvineServicesRoot"), infoText("OrvineStorePage"),
                          infoText("OrvinePushPassword"), infoText("OrvineMailDomain"),
                          version.is_number_integer() ? version.get<std::int64_t>() : 0,
                          infoText("OrvineSearchHost")};
}
