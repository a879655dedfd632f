#pragma once

#include "core/bridge/VTSResponse.h"
#include "platform/io/XmlSax.h"

#include <memory>
#include <string_view>

// Reads a reply of the push service. Only element starts and their attributes count:
// "function" or "GetAuthorizedItems" starts a response, "message" and "purchase" add to it,
// everything else (element text included) is ignored. Entities are never loaded.
class VTSResponseParser : private platform::XmlSax::Handler {
public:
    // The response read; null when the bytes are no XML or no response was started.
    std::shared_ptr<VTSResponse> parseXMLData(std::string_view data);

    // The response being built; null until a function or GetAuthorizedItems element starts.
    std::shared_ptr<VTSResponse> responseBeingParsed;

private:
    void startElement(const std::string& name, const platform::XmlSax::Attributes& attributes) override;
};
