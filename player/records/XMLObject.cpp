/*
 * Each child-list operation holds the record's lock_ only for its own duration. A childCount
 * followed by childAt can therefore see a list that changed in between; children() returns a
 * snapshot copy for walking.
 */
#include "player/records/XMLObject.h"

#include <algorithm>

std::size_t XMLObject::childCount() const {
    std::lock_guard hold(lock_);
    return children_.size();
}

std::shared_ptr<XMLObject> XMLObject::childAt(std::size_t index) const {
    std::lock_guard hold(lock_);
    return index < children_.size() ? children_[index] : nullptr;
}

void XMLObject::appendChild(std::shared_ptr<XMLObject> child) {
    std::lock_guard hold(lock_);
    children_.push_back(std::move(child));
}

void XMLObject::insertChild(std::shared_ptr<XMLObject> child, std::size_t index) {
    std::lock_guard hold(lock_);
    // Clamps the index: with three children, index 7 inserts at position 3, the end.
    const auto position = children_.begin() + static_cast<std::ptrdiff_t>(std::min(index, children_.size()));
    children_.insert(position, std::move(child));
}

bool XMLObject::removeChild(const std::shared_ptr<XMLObject>& child) {
    std::lock_guard hold(lock_);
    const auto found = std::find(children_.begin(), children_.end(), child);
    if (found == children_.end()) return false;
    children_.erase(found);
    return true;
}

std::vector<std::shared_ptr<XMLObject>> XMLObject::children() const {
    std::lock_guard hold(lock_);
    return children_;
}
