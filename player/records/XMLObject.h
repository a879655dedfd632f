#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

// The common base of the player's records. Records are shared between the stream engine's
// threads and the screen: integers and flags are atomics, every other field is Guarded by the
// record's lock, and the children are reached only through the operations below, each of which
// holds that lock for itself alone.
class XMLObject {
public:
    static constexpr int kTypeObject = 0;
    static constexpr int kTypeDirectory = 1;
    static constexpr int kTypeNode = 2;
    static constexpr int kTypeTrack = 4;
    static constexpr int kTypeTracklist = 8;

    XMLObject() = default;
    virtual ~XMLObject() = default;
    XMLObject(const XMLObject&) = delete;
    XMLObject& operator=(const XMLObject&) = delete;

    std::atomic<int> type{kTypeObject};

    std::size_t childCount() const;
    // Null past the end.
    std::shared_ptr<XMLObject> childAt(std::size_t index) const;
    void appendChild(std::shared_ptr<XMLObject> child);
    // An index past the end appends.
    void insertChild(std::shared_ptr<XMLObject> child, std::size_t index);
    // False when the child was not there.
    bool removeChild(const std::shared_ptr<XMLObject>& child);
    // A copy of the list as it is now; later changes do not show in it.
    std::vector<std::shared_ptr<XMLObject>> children() const;

protected:
    explicit XMLObject(int recordType) : type(recordType) {}

    // Guards the Guarded fields of this record and its children.
    mutable std::mutex lock_;

private:
    std::vector<std::shared_ptr<XMLObject>> children_;
};
