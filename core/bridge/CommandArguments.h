#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class VantoroWebView;

// The arguments of a script command, read by position. A position the call did not pass
// reads as the empty text, so commands never have to check the count before reading.
class Arguments {
public:
    Arguments() = default;
    explicit Arguments(std::vector<std::string> values) : values_(std::move(values)) {}

    const std::string& at(std::size_t index) const {
        static const std::string empty;
        return index < values_.size() ? values_[index] : empty;
    }
    std::size_t size() const { return values_.size(); }
    bool empty() const { return values_.empty(); }
    const std::vector<std::string>& values() const { return values_; }

private:
    std::vector<std::string> values_;
};

// The options of a script command: a JSON object, or nothing ("nil") when the call had no
// usable options. The web view the call came through travels beside the JSON rather than
// inside it, since JSON cannot hold a pointer; the bridge sets it whenever there are values.
// The JSON sits behind a pointer so that the many commands that never read it need not parse
// the JSON library; copies share it, which is safe as it never changes.
class Options {
public:
    Options() = default;
    explicit Options(nlohmann::json values, std::weak_ptr<VantoroWebView> webView = {});

    bool isNil() const { return !values_; }
    // The object the page sent; JSON null when nil.
    const nlohmann::json& values() const;

    std::weak_ptr<VantoroWebView> webView;

private:
    std::shared_ptr<const nlohmann::json> values_;
};
