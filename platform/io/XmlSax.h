#pragma once

#include <map>
#include <string>
#include <string_view>

namespace platform {

// Event-style XML reading. Element and attribute names are given as written, with their
// prefix ("prefix:name"); namespace declarations (xmlns) are not reported as attributes.
// Entities declared in a document type are neither expanded nor loaded: a document that uses
// one is malformed here, and nothing is ever fetched from the network or disk.
class XmlSax {
public:
    using Attributes = std::map<std::string, std::string>;

    class Handler {
    public:
        virtual ~Handler() = default;
        virtual void startElement(const std::string& /*name*/, const Attributes& /*attributes*/) {}
        virtual void endElement(const std::string& /*name*/) {}
        // The text of one element may come in several pieces.
        virtual void characters(std::string_view /*text*/) {}
        virtual void error(const std::string& /*message*/) {}
    };

    // The value of the named attribute; a missing one reads as the empty text.
    static std::string attribute(const Attributes& attributes, const std::string& name);

    // False for malformed XML, after error() has been told why. A handler that throws stops
    // the parse, which then fails.
    static bool parse(std::string_view xml, Handler& handler);
};

}  // namespace platform
