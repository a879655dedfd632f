#pragma once

#include "platform/io/XmlSax.h"
#include "player/records/XMLDirectory.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Fetches one document of the radio directory service and reads its "DIR" and "NOD" elements
// into a tree of directories and nodes. The caller blocks while the download runs on a worker
// thread, but keeps its run loop turning, so it may be the main thread.
class XMLDirectoryReader : private platform::XmlSax::Handler {
public:
    static constexpr double kRequestTimeLimitSeconds = 25;
    static constexpr const char* kUserAgent = "vantoro/1.0 (iPhone; U; CPU like Mac OS X; en)";

    XMLDirectoryReader() = default;
    XMLDirectoryReader(const XMLDirectoryReader&) = delete;
    XMLDirectoryReader& operator=(const XMLDirectoryReader&) = delete;

    // Fetches the address (redirects followed) and reads what came. Returns the document when
    // keepData is set. A failed fetch (no connection, an error status, nothing whole within the
    // time limit) reads nothing, returns nothing and leaves directory() as it was.
    std::optional<std::string> parseXMLURL(const std::string& address, bool keepData,
                                           double timeLimitSeconds = kRequestTimeLimitSeconds);
    // Reads a document at hand; a malformed one keeps what was read before the error.
    void parseXMLData(std::string_view data);

    // The first directory of the last document read; null until one was.
    std::shared_ptr<XMLDirectory> directory() const { return directory_; }

private:
    using Attributes = platform::XmlSax::Attributes;
    struct Request;

    static void threadWorker(const std::shared_ptr<Request>& request);
    void doneXML(Request& request, std::string data);

    void parserDidStartDocument();
    void startElement(const std::string& name, const Attributes& attributes) override;
    void endElement(const std::string& name) override;
    void startDirectory(const Attributes& attributes);
    void startNode(const Attributes& attributes);

    std::shared_ptr<XMLDirectory> directory_;
    // The open "DIR" elements, innermost last.
    std::vector<std::shared_ptr<XMLDirectory>> tempStack_;
    bool rootRead_ = false;
};
