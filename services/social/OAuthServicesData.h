#pragma once

#include "platform/io/XmlSax.h"

#include <map>
#include <string>
#include <string_view>

// One OAuth service of the application's "services.xml".
struct OAuthService {
    std::string name;
    std::string appKey;  // consumer key
    std::string secret;  // consumer secret
    std::string requestTokenEndpoint;
    std::string authorizeEndpoint;
    std::string accessTokenEndpoint;
    std::string verb;  // kept, not used
};

// The application's OAuth services, read from its enciphered "services.xml" with the key the
// maker's service hands out.
class OAuthServicesData {
public:
    std::map<std::string, OAuthService> name2Service;
    std::string secretkey;

    // Deciphers and parses the file's bytes into name2Service.
    void initializeServices(std::string_view data);
    // The plain text; "" for no data, or an error text ("PARAM ERROR" for a key that is not 24
    // ASCII characters, "DECODE ERROR" for data that does not decipher), which is no XML.
    std::string decryptServicesDotXml(std::string_view data) const;
    void parseServicesDotXml(std::string_view text);
};

// Reads every "service" element, at any depth; a later service of a name replaces an earlier
// one and an element without a name is skipped.
class OAuthServicesParser : public platform::XmlSax::Handler {
public:
    explicit OAuthServicesParser(OAuthServicesData& data) : dataBeingParsed(data) {}
    void startElement(const std::string& name, const platform::XmlSax::Attributes& attributes) override;

    OAuthServicesData& dataBeingParsed;
};
