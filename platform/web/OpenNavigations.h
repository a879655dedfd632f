#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// The navigations of a page's frames that the delegate let start and that have not ended, each
// by the address it is at now. An engine names neither the frame nor the navigation an answer or
// a redirect belongs to, only an address: so an answer ends a navigation only when it is the first
// one at that address, and a redirect moves a navigation on only when just one is waiting for its
// answer. Where it cannot tell, nothing ends, and the delegate keeps counting the address.
class OpenNavigations {
public:
    void started(const std::string& url);
    // A redirect to url, let start or not: the address the navigation it belongs to leaves, which
    // brought no document; nothing when that navigation is not known.
    std::optional<std::string> redirected(const std::string& url, bool allowed);
    // Whether an answer from url is the first of a navigation waiting at that address; a later one
    // (another part of a multipart answer) belongs to a navigation that has shown its document.
    bool firstAnswer(const std::string& url);
    // Whether a navigation at url was open; it is not any more.
    bool end(const std::string& url);
    // The main frame committed a document: the frames of the one before are gone.
    void clear() {
        open_.clear();
        forgotten_ = false;
    }

    // A page may start navigations without end: past this many open at once the oldest is
    // forgotten, its address still counted, and no redirect is placed until the next commit.
    static constexpr std::size_t kMostOpen = 1000;

private:
    struct Navigation {
        std::string url;
        bool answered = false;
    };
    std::vector<Navigation> open_;
    bool forgotten_ = false;
};

}  // namespace platform
