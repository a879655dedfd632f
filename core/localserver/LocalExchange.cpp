#include "core/localserver/LocalExchange.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>

namespace {

bool sameName(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](unsigned char x, unsigned char y) {
        return std::tolower(x) == std::tolower(y);
    });
}

}  // namespace

std::optional<std::string_view> LocalRequest::header(std::string_view name) const {
    for (const auto& [field, value] : headers) {
        if (sameName(field, name)) return value;
    }
    return std::nullopt;
}

std::size_t LocalRequest::headerCount(std::string_view name) const {
    return static_cast<std::size_t>(
        std::count_if(headers.begin(), headers.end(), [name](const auto& field) { return sameName(field.first, name); }));
}

UniqueFd::~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.release();
    }
    return *this;
}
