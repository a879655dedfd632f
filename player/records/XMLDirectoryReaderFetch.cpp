#include "player/records/XMLDirectoryReader.h"

#include "platform/io/Http.h"
#include "platform/runtime/Log.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/Threads.h"
#include "platform/ui/NetworkActivityIndicator.h"

#include <atomic>
#include <utility>

// The fetching half of the reader, apart so that the parsing half stands alone (the fuzz target).

namespace {

// The caller looks at the request this often while it keeps its run loop turning.
constexpr double kWaitStepSeconds = 0.2;

}  // namespace

// Shared by the caller and the worker, so whichever finishes last frees it.
struct XMLDirectoryReader::Request {
    std::string address;
    double timeLimitSeconds = kRequestTimeLimitSeconds;
    bool bKeep = false;
    XMLDirectoryReader* reader = nullptr;  // waits until busy clears, so outlives the worker's use
    std::optional<std::string> keepdata;   // written before busy clears
    std::atomic<bool> busy{true};
};

std::optional<std::string> XMLDirectoryReader::parseXMLURL(const std::string& address, bool keepData,
                                                           double timeLimitSeconds) {
    auto request = std::make_shared<Request>();
    request->address = address;
    request->timeLimitSeconds = timeLimitSeconds;
    request->bKeep = keepData;
    request->reader = this;

    platform::ui::setNetworkActivityIndicatorVisible(true);
    if (!platform::Threads::detach([request] { threadWorker(request); }, "XMLDirectory")) request->busy = false;
    // Real time: the wait is for another thread's work, which a virtual clock cannot hurry.
    const auto finished = [&request] { return !request->busy; };
    while (!finished()) platform::RunLoop::pumpUntilRealTime(finished, kWaitStepSeconds);
    platform::ui::setNetworkActivityIndicatorVisible(false);
    return std::move(request->keepdata);
}

void XMLDirectoryReader::threadWorker(const std::shared_ptr<Request>& request) {
    platform::HttpRequest http;
    http.url = request->address;
    http.headers = {{"User-Agent", kUserAgent}};
    // A total limit: a server that trickles its directory must not hold a station start for good.
    http.timeoutSeconds = request->timeLimitSeconds;
    http.totalLimitSeconds = request->timeLimitSeconds;
    platform::HttpResponse response = platform::Http::send(http);
    if (!response.ok()) {
        // No connection, an error status or the time limit: nothing to read.
        VTLog("XMLDirectoryReader: %s gave status %ld %s", request->address.c_str(), response.status,
              response.error.c_str());
        request->busy = false;
        return;
    }
    platform::RunLoop::post([request, body = std::move(response.body)]() mutable {
        request->reader->doneXML(*request, std::move(body));
    });
}

void XMLDirectoryReader::doneXML(Request& request, std::string data) {
    parseXMLData(data);
    if (request.bKeep) request.keepdata = std::move(data);
    request.busy = false;
}
