#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform::device {

struct LabelledValue {
    std::string label;
    std::string value;
    bool operator==(const LabelledValue&) const = default;
};

struct PostalAddress {
    std::string label;
    std::string street;
    std::string city;
    std::string state;
    std::string zip;
    std::string country;
    bool operator==(const PostalAddress&) const = default;
};

struct Person {
    int id = 0;  // given by the address book when added
    std::string first;
    std::string last;
    std::vector<LabelledValue> phones;
    std::vector<LabelledValue> emails;
    std::vector<PostalAddress> addresses;

    // First and last name with a blank between, either left out when empty.
    std::string compositeName() const;
    bool operator==(const Person&) const = default;
};

// The user's contacts: a JSON file of our own. Ids are never given twice, not even after a
// removal. Changes stay in memory until save(), which writes the whole file atomically. A file
// that cannot be read as an address book is moved aside (".damaged"), never overwritten; one that
// cannot be read at all is left alone and never written. Thread-safe.
class AddressBook {
public:
    // "<data root>/AddressBook/contacts.json".
    static std::filesystem::path defaultFile();

    explicit AddressBook(std::filesystem::path file);

    // In the order they were added.
    std::vector<Person> people() const;
    std::optional<Person> find(int id) const;
    // Gives the person a new id and answers it.
    int add(Person person);
    // Replaces the person of the same id; false when there is none.
    bool update(const Person& person);
    bool remove(int id);
    // False (and logged) when the file cannot be written.
    bool save();

private:
    void load();

    mutable std::mutex mutex_;
    std::filesystem::path file_;
    std::vector<Person> people_;
    int nextId_ = 1;
    bool readable_ = true;
};

}  // namespace platform::device
