#include "player/records/XMLDirectoryReader.h"

#include "platform/io/Http.h"
#include "platform/runtime/Log.h"
#include "platform/ui/NetworkActivityIndicator.h"
#include "player/records/AwaitWork.h"

#include <utility>

// The fetching half of the reader, apart so that the parsing half stands alone (the fuzz target).

std::optional<std::string> XMLDirectoryReader::parseXMLURL(const std::string& address, bool keepData,
                                                           double timeLimitSeconds,
                                                           const std::function<bool()>& abandon) {
    platform::ui::setNetworkActivityIndicatorVisible(true);
    auto reading = awaitWork<Reading>([address, keepData, timeLimitSeconds] {
        return threadWorker(address, keepData, timeLimitSeconds);
    }, "XMLDirectory", abandon);
    platform::ui::setNetworkActivityIndicatorVisible(false);
    if (!reading || !reading->fetched) return std::nullopt;
    directory_ = std::move(reading->directory);
    return std::move(reading->keepdata);
}

// A document of tens of megabytes takes long to read: it is read here, never on the caller's
// thread.
XMLDirectoryReader::Reading XMLDirectoryReader::threadWorker(const std::string& address, bool keepData,
                                                             double timeLimitSeconds) {
    platform::HttpRequest http;
    http.url = address;
    http.headers = {{"User-Agent", kUserAgent}};
    // A total limit: a server that trickles its directory must not hold a station start for good.
    http.timeoutSeconds = timeLimitSeconds;
    http.totalLimitSeconds = timeLimitSeconds;
    platform::HttpResponse response = platform::Http::send(http);
    if (!response.ok()) {
        // No connection, an error status or the time limit: nothing to read.
        VTLog("XMLDirectoryReader: %s gave status %ld %s", address.c_str(), response.status, response.error.c_str());
        return {};
    }
    XMLDirectoryReader reader;
    reader.parseXMLData(response.body);
    Reading reading{.fetched = true, .directory = reader.directory(), .keepdata = std::nullopt};
    if (keepData) reading.keepdata = std::move(response.body);
    return reading;
}
