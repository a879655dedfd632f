/*
 * Sends one HTTP request in the background and reports its reply to a weakly held delegate.
 * start() hands Http::sendInBackground a callback that owns the request, so it lives until the
 * reply arrives even when the caller drops it.
 */
#include "platform/social/Request.h"


namespace platform::social {

std::shared_ptr<Request> Request::start(HttpRequest http, std::weak_ptr<RequestDelegate> delegate) {
    auto request = std::make_shared<Request>(std::move(http), std::move(delegate));
    Http::sendInBackground(request->http_, [request](const HttpResponse& reply) { request->finish(reply); },
                           "social request");
    return request;
}

Request::Request(HttpRequest http, std::weak_ptr<RequestDelegate> delegate)
    : http_(std::move(http)), delegate_(std::move(delegate)) {}

void Request::finish(const HttpResponse& reply) {
    const auto delegate = delegate_.lock();
    // A delegate gone by then means the reply is dropped.
    if (!delegate) return;
    if (reply.ok()) {
        delegate->requestDidLoad(*this, reply.body);
    } else if (!reply.error.empty()) {
        delegate->requestDidFail(*this, reply.error);
    } else {
        delegate->requestDidFail(*this, "The server answered with status " + std::to_string(reply.status));
    }
}

}  // namespace platform::social
