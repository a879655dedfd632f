#pragma once

#include "testkit/LoopbackServer.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace testkit {

// The maker's push service on a loopback server, under a path: each command (the "CMD" value
// "vtpush.<command>") answers "ok" unless the test gave it another reply. The server's threads
// read the replies, so they are guarded.
class PushService {
public:
    static std::string function(const std::string& result, const std::string& attributes = "",
                                const std::string& inner = "") {
        return R"(<reply><function name="f" return=")" + result + "\" " + attributes + ">" + inner +
               "</function></reply>";
    }
    static std::string okReply(const std::string& attributes = "") { return function("ok", attributes); }
    static std::string failedReply(const std::string& message) { return function("error", "msg=\"" + message + "\""); }
    static std::string message(int id, const std::string& attributes) {
        return "<message id=\"" + std::to_string(id) + "\" " + attributes + "/>";
    }

    PushService(LoopbackServer& server, const std::string& path) : server_(server) {
        server_.handle(path, [this](const ReceivedRequest& request, CannedReply& canned) {
            std::lock_guard lock(mutex_);
            const auto found = replies_.find(request.param("CMD"));
            canned = found != replies_.end() ? found->second : CannedReply(200, defaultReply_);
        });
    }

    void reply(const std::string& command, CannedReply canned) {
        std::lock_guard lock(mutex_);
        replies_["vtpush." + command] = std::move(canned);
    }
    void reply(const std::string& command, const std::string& xml) { reply(command, CannedReply(200, xml)); }
    // What every other command answers.
    void replyByDefault(const std::string& xml) {
        std::lock_guard lock(mutex_);
        defaultReply_ = xml;
    }

    std::vector<ReceivedRequest> requests(const std::string& command) const {
        std::vector<ReceivedRequest> found;
        for (const auto& request : server_.requests())
            if (request.param("CMD") == "vtpush." + command) found.push_back(request);
        return found;
    }

private:
    LoopbackServer& server_;
    mutable std::mutex mutex_;
    std::map<std::string, CannedReply> replies_;
    std::string defaultReply_ = okReply();
};

}  // namespace testkit
