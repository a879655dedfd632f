#pragma once

#include "platform/io/XmlSax.h"
#include "player/records/XMLDirectory.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Fetches one document of the radio directory service and reads its "DIR" and "NOD" elements
// into a tree of directories and nodes. The download and the reading run on a worker thread
// while the caller keeps its run loop turning, so it may be the main thread.
class XMLDirectoryReader : private platform::XmlSax::Handler {
public:
    static constexpr double kRequestTimeLimitSeconds = 25;
    static constexpr const char* kUserAgent = "vantoro/1.0 (iPhone; U; CPU like Mac OS X; en)";
    // Far more nodes than any real directory holds; the rest of a document is ignored.
    static constexpr std::size_t kMaxNodes = 10000;

    XMLDirectoryReader() = default;
    XMLDirectoryReader(const XMLDirectoryReader&) = delete;
    XMLDirectoryReader& operator=(const XMLDirectoryReader&) = delete;

    // Fetches the address (redirects followed) and reads what came. Returns the document when
    // keepData is set. A failed fetch (no connection, an error status, nothing whole within the
    // time limit) reads nothing, returns nothing and leaves directory() as it was; so does a
    // wait that `abandon` ends (a stop).
    std::optional<std::string> parseXMLURL(const std::string& address, bool keepData,
                                           double timeLimitSeconds = kRequestTimeLimitSeconds,
                                           const std::function<bool()>& abandon = nullptr);
    // Reads a document at hand; a malformed one keeps what was read before the error.
    void parseXMLData(std::string_view data);

    // The first directory of the last document read; null until one was.
    std::shared_ptr<XMLDirectory> directory() const { return directory_; }

private:
    using Attributes = platform::XmlSax::Attributes;
    // What the worker fetched and read.
    struct Reading {
        bool fetched = false;
        std::shared_ptr<XMLDirectory> directory;
        std::optional<std::string> keepdata;
    };

    static Reading threadWorker(const std::string& address, bool keepData, double timeLimitSeconds);

    void parserDidStartDocument();
    void startElement(const std::string& name, const Attributes& attributes) override;
    void endElement(const std::string& name) override;
    void startDirectory(const Attributes& attributes);
    void startNode(const Attributes& attributes);

    std::shared_ptr<XMLDirectory> directory_;
    // The open "DIR" elements, innermost last.
    std::vector<std::shared_ptr<XMLDirectory>> tempStack_;
    bool rootRead_ = false;
    std::size_t nodesRead_ = 0;
};
