#pragma once

#include <cstdint>
#include <string>

// The companion browser's settings from the information dictionary: the maker's web site and
// services server, the browser's store page, the push user's password and mail domain, and the
// browser's own version. A missing key reads as empty (0 for the version).
struct OrvineSettings {
    std::string webSite;       // "OrvineWebSite"
    std::string servicesRoot;  // "OrvineServicesRoot", over HTTPS
    std::string storePage;     // "OrvineStorePage"
    std::string pushPassword;  // "OrvinePushPassword", a secret: never logged
    std::string mailDomain;    // "OrvineMailDomain"
    std::int64_t version = 0;  // "OrvineVersion"
    std::string searchHost;    // "OrvineSearchHost": the web search engine's scheme and host

    static OrvineSettings read();

    // The defaults of the addresses that the configuration feed may replace.
    std::string galleryURL() const { return webSite + "/orvinedemos"; }
    std::string tapzenURL() const { return servicesRoot + "/lumisto/tapzen/default.aspx?isnative=1&edit=true"; }
    // A key is appended to it.
    std::string importURL() const { return servicesRoot + "/lumisto/tapzen/default.aspx?isnative=1&importkey="; }
    std::string feedURL() const { return servicesRoot + "/external/clientservices.aspx?feed=getorvineconfig"; }
};
