/*
 * Provides case-insensitive header lookup on a LocalRequest and closes a UniqueFd's descriptor
 * when it is dropped or replaced.
 */
#include "core/localserver/LocalExchange.h"

#include "platform/script/AsciiText.h"

#include <unistd.h>

#include <algorithm>

std::optional<std::string_view> LocalRequest::header(std::string_view name) const {
    for (const auto& [field, value] : headers) {
        // A linear scan in received order, so the first of any duplicates is returned.
        if (platform::equalsIgnoringCase(field, name)) return value;
    }
    return std::nullopt;
}

std::size_t LocalRequest::headerCount(std::string_view name) const {
    return static_cast<std::size_t>(
        std::count_if(headers.begin(), headers.end(), [name](const auto& field) { return platform::equalsIgnoringCase(field.first, name); }));
}

UniqueFd::~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
}

// The self-move check keeps a descriptor from being closed and then adopted; otherwise the old one
// is closed and other is left at -1.
UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.release();
    }
    return *this;
}
