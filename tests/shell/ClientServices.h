#pragma once

#include "platform/io/Files.h"
#include "shell/ShippedBundle.h"
#include "testkit/LoopbackServer.h"
#include "testkit/ScratchFolder.h"

#include <string>
#include <vector>

namespace tolbin::test {

// The maker's client services as the developer login meets them, under a services root on the
// test's loopback server: the release list, and the configuration and package of a release.
class ClientServices {
public:
    ClientServices(testkit::LoopbackServer& server, const ShippedBundle& bundle, std::string root = "/services")
        : server_(server), bundle_(bundle), root_(std::move(root)) {}

    std::string root() const { return server_.url(root_); }

    // "getreleases" gets this answer; "getappconfig" the configuration of the application and
    // release it names, whose package servePackage() provides, unless configurations are off.
    void answerReleases(int status, const std::string& body, bool configurations = true) {
        server_.handle(root_ + "/external/clientservices.aspx",
                       [status, body, configurations, &bundle = bundle_](const testkit::ReceivedRequest& request,
                                                                          testkit::CannedReply& reply) {
                           if (request.param("feed") == "getreleases") {
                               reply.status = status;
                               reply.body = body;
                           } else if (request.param("feed") == "getappconfig" && configurations) {
                               reply.body = bundle.appConfig(request.param("app"), request.param("rel"), 1, 4);
                           } else {
                               reply.status = 404;
                           }
                       });
    }

    // The application's package, its page made from the marker.
    void servePackage(const std::string& app, const std::string& marker) {
        const auto zip = scratch_.path() / (app + ".zip");
        bundle_.writePackage(zip, marker);
        server_.reply("/packages/" + app + ".zip",
                      testkit::CannedReply(200, platform::Files::readFile(zip).value_or(""), "application/zip"));
    }

    // The requests of one feed, oldest first.
    std::vector<testkit::ReceivedRequest> requests(const std::string& feed) const {
        std::vector<testkit::ReceivedRequest> found;
        for (const auto& request : server_.requests()) {
            if (request.path == root_ + "/external/clientservices.aspx" && request.param("feed") == feed) {
                found.push_back(request);
            }
        }
        return found;
    }

private:
    testkit::LoopbackServer& server_;
    const ShippedBundle& bundle_;
    std::string root_;
    ScratchFolder scratch_;
};

}  // namespace tolbin::test
