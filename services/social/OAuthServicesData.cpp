/*
 * Turns the application's enciphered services file into the name-to-service map. The bytes are
 * deciphered with Triple DES under secretkey, and the resulting text is handed to a SAX parser
 * whose handler writes each service element into the same object's map. An error text from
 * deciphering is passed to the parser like any other text.
 */
#include "services/social/OAuthServicesData.h"

#include "platform/io/Crypto.h"
#include "platform/runtime/Log.h"

#include <algorithm>

namespace {

constexpr std::size_t kKeyLength = 24;

bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

void OAuthServicesData::initializeServices(std::string_view data) { parseServicesDotXml(decryptServicesDotXml(data)); }

std::string OAuthServicesData::decryptServicesDotXml(std::string_view data) const {
    if (data.empty()) return {};
    // The key must be exactly kKeyLength bytes, each below 0x80, and this is checked before any
    // deciphering. For example, a 23-character key gives "PARAM ERROR".
    if (secretkey.size() != kKeyLength || !isAscii(secretkey)) return "PARAM ERROR";
    auto plain = platform::Crypto::tripleDesDecrypt(secretkey, data);
    return plain ? std::move(*plain) : "DECODE ERROR";
}

void OAuthServicesData::parseServicesDotXml(std::string_view text) {
    // Empty text means nothing is parsed and nothing is logged.
    if (text.empty()) return;
    OAuthServicesParser parser(*this);
    // A failed parse is only logged. Services read before the failure stay in the map.
    if (!platform::XmlSax::parse(text, parser)) VTLog("VantoroOAuth: the OAuth services could not be read");
}

void OAuthServicesParser::startElement(const std::string& name, const platform::XmlSax::Attributes& attributes) {
    // Any other element is ignored, whatever its depth.
    if (name != "service") return;
    const auto attribute = [&attributes](const char* key) { return platform::XmlSax::attribute(attributes, key); };
    OAuthService service{attribute("name"),
                         attribute("appkey"),
                         attribute("secretkey"),
                         attribute("requesttokenendpoint"),
                         attribute("authorizeendpoint"),
                         attribute("accesstokenendpoint"),
                         attribute("verb")};
    if (service.name.empty()) return;
    // operator[] replaces an earlier service of the same name.
    dataBeingParsed.name2Service[service.name] = std::move(service);
}
