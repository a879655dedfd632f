#include "core/bridge/CommandArguments.h"

#include <nlohmann/json.hpp>

Options::Options(nlohmann::json values, std::weak_ptr<VantoroWebView> webView)
    : webView(std::move(webView)), values_(std::make_shared<const nlohmann::json>(std::move(values))) {}

const nlohmann::json& Options::values() const {
    static const nlohmann::json nil;
    return values_ ? *values_ : nil;
}
