/*
 * Keeps the open navigations in start order. started appends one, dropping the oldest past the
 * cap; redirected moves or ends the one navigation waiting for an answer; firstAnswer marks one
 * answered; end removes one by its address.
 */
#include "platform/web/OpenNavigations.h"

#include <algorithm>

namespace platform {

void OpenNavigations::started(const std::string& url) {
    // At kMostOpen entries the front one goes before the new one is added, so the list never
    // passes the cap, and forgotten_ stays set until clear.
    if (open_.size() >= kMostOpen) {
        open_.erase(open_.begin());
        forgotten_ = true;
    }
    open_.push_back({url, false});
}

std::optional<std::string> OpenNavigations::redirected(const std::string& url, bool allowed) {
    const auto waiting = [](const Navigation& navigation) { return !navigation.answered; };
    // With no navigation waiting, or several, the redirect belongs to none it can name; an allowed
    // one is kept as a new start so that it can still end.
    if (forgotten_ || std::count_if(open_.begin(), open_.end(), waiting) != 1) {
        if (allowed) started(url);
        return std::nullopt;
    }
    const auto navigation = std::find_if(open_.begin(), open_.end(), waiting);
    std::string left = std::move(navigation->url);
    // Allowed, the same entry waits on at the new address; refused, it ends; either way the old
    // address is returned.
    if (allowed) navigation->url = url;
    else open_.erase(navigation);
    return left;
}

bool OpenNavigations::firstAnswer(const std::string& url) {
    const auto navigation = std::find_if(open_.begin(), open_.end(), [&url](const Navigation& open) {
        return !open.answered && open.url == url;
    });
    if (navigation == open_.end()) return false;
    navigation->answered = true;
    return true;
}

bool OpenNavigations::end(const std::string& url) {
    // Answered or not, the oldest entry at that address ends first; two at one address need two
    // calls.
    const auto navigation =
        std::find_if(open_.begin(), open_.end(), [&url](const Navigation& open) { return open.url == url; });
    if (navigation == open_.end()) return false;
    open_.erase(navigation);
    return true;
}

}  // namespace platform
