#pragma once

#include "platform/io/Http.h"

#include <memory>
#include <string>

namespace platform::social {

class Request;

// Hears how a request to the network ended, on the main thread.
class RequestDelegate {
public:
    virtual ~RequestDelegate() = default;
    // Transport failures and error statuses, with a description.
    virtual void requestDidFail(Request& request, const std::string& error) = 0;
    // The reply's bytes as they came.
    virtual void requestDidLoad(Request& request, const std::string& raw) = 0;
};

// One Graph or REST call, sent on a worker thread. It lives until its delegate has heard the
// answer; a delegate gone by then hears nothing.
class Request : public std::enable_shared_from_this<Request> {
public:
    static std::shared_ptr<Request> start(HttpRequest http, std::weak_ptr<RequestDelegate> delegate);

    Request(HttpRequest http, std::weak_ptr<RequestDelegate> delegate);
    const HttpRequest& httpRequest() const { return http_; }

private:
    void finish(const HttpResponse& reply);

    HttpRequest http_;
    std::weak_ptr<RequestDelegate> delegate_;
};

}  // namespace platform::social
