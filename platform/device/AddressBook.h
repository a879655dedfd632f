#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform::device {

// The identifier of a multi-value entry that the address book has not numbered yet.
inline constexpr int kNewValueId = -1;

struct LabelledValue {
    std::string label;
    std::string value;
    int id = kNewValueId;
    bool operator==(const LabelledValue&) const = default;
};

struct PostalAddress {
    std::string label;
    std::string street;
    std::string city;
    std::string state;
    std::string zip;
    std::string country;
    int id = kNewValueId;
    bool operator==(const PostalAddress&) const = default;
};

struct InstantMessage {
    std::string label;
    std::string user;
    std::string service;
    int id = kNewValueId;
    bool operator==(const InstantMessage&) const = default;
};

// The next identifier of each multi-value property, so that none is given twice within it.
struct ValueIds {
    int phones = 0;
    int emails = 0;
    int urls = 0;
    int addresses = 0;
    int ims = 0;
    bool operator==(const ValueIds&) const = default;
};

struct Person {
    int id = 0;  // given by the address book when added
    std::string first;
    std::string last;
    std::string middle;
    std::string prefix;
    std::string suffix;
    std::string nickname;
    std::string organization;
    std::string jobTitle;
    std::string department;
    std::string note;
    std::optional<double> birthday;  // milliseconds since 1970, UTC
    std::string image;               // the picture's bytes
    std::vector<LabelledValue> phones;
    std::vector<LabelledValue> emails;
    std::vector<LabelledValue> urls;
    std::vector<PostalAddress> addresses;
    std::vector<InstantMessage> ims;
    ValueIds valueIds;

    // Prefix, first, middle, last and suffix with blanks between, empty ones left out; the
    // organization when they are all empty.
    std::string compositeName() const;
    bool operator==(const Person&) const = default;
};

// The user's contacts: a JSON file of our own. Ids of people, and of the entries of each
// person's multi-value properties, are never given twice, not even after a removal. Every
// change is made on a copy, written atomically and only then taken in, so a failed write leaves
// the book and the file as they were. A file that cannot be read as an address book is moved
// aside (".damaged"), never overwritten; one that cannot be read at all is left alone and never
// written. Thread-safe.
class AddressBook {
public:
    // "<data root>/AddressBook/contacts.json".
    static std::filesystem::path defaultFile();
    // The one book of the current data root, shared by everyone who works on it at the same
    // time, so that nobody saves over another's change.
    static std::shared_ptr<AddressBook> shared();

    explicit AddressBook(std::filesystem::path file);

    // In the order they were added.
    std::vector<Person> people() const;
    std::optional<Person> find(int id) const;
    // Gives the person and their new entries ids and saves; the new id, or nothing (logged)
    // when the book could not be saved.
    std::optional<int> add(Person person);
    // Replaces the person of the same id, numbering new entries, and saves; false when there is
    // none or the book could not be saved.
    bool update(const Person& person);
    // False when there is none or the book could not be saved.
    bool remove(int id);

private:
    void load();
    // Applies the change to a copy of the people, saves the copy and keeps it; false (nothing
    // kept) when the change or the save fails.
    bool commit(const std::function<bool(std::vector<Person>&)>& change);
    bool write(const std::vector<Person>& people, int nextId) const;

    mutable std::mutex mutex_;
    std::filesystem::path file_;
    std::vector<Person> people_;
    int nextId_ = 1;
    bool readable_ = true;
};

}  // namespace platform::device
