#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <string>

namespace platform {
class UserDefaults;
}

// What one application's pages and canvas scripts keep in the user defaults (its cookies and its
// canvas local storage items) is bounded together, as browsers bound an origin's Web Storage:
// the defaults are saved whole at every change, so a store that only grew would make every
// later write slower. A write that would pass the bound is refused; one that does not make
// the application hold more is always taken, so an application over the bound (from before
// there was one) can still shrink.
class StorageQuota {
public:
    // Counted as what the file holds (UserDefaults::fileBytesOf): each item's entry and the
    // entry of the cookies, escapes included, so that the bound is what the file grows by.
    static constexpr std::size_t kBytesPerApplication = 5 * 1024 * 1024;

    StorageQuota(std::string appName, platform::UserDefaults& defaults);

    // What the application holds now.
    std::size_t bytesStored() const;
    // Whether replacing what takes replacedBytes (0 for something new) by what takes addedBytes
    // keeps the application within the bound.
    bool allows(std::size_t replacedBytes, std::size_t addedBytes) const;
    // Whether the value stored under the key (one of the application's) in place of what the
    // key holds now keeps the application within the bound.
    bool allowsEntry(const std::string& key, const nlohmann::json& value) const;

private:
    std::string appName_;
    platform::UserDefaults& defaults_;
};
