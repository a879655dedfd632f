#pragma once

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
    // Counted as the bytes of names and texts (UserDefaults::textBytesOf): an item's key and
    // text, a cookie's name and its entry.
    static constexpr std::size_t kBytesPerApplication = 5 * 1024 * 1024;

    StorageQuota(std::string appName, platform::UserDefaults& defaults);

    // What the application holds now.
    std::size_t bytesStored() const;
    // Whether replacing what takes replacedBytes (0 for something new) by what takes addedBytes
    // keeps the application within the bound.
    bool allows(std::size_t replacedBytes, std::size_t addedBytes) const;

private:
    std::string appName_;
    platform::UserDefaults& defaults_;
};
