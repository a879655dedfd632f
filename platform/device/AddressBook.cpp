#include "platform/device/AddressBook.h"

#include "platform/io/Files.h"
#include "platform/io/Json.h"
#include "platform/io/Paths.h"
#include "platform/runtime/Log.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <system_error>

namespace fs = std::filesystem;
using nlohmann::json;

namespace platform::device {

void to_json(json& out, const LabelledValue& value) { out = {{"label", value.label}, {"value", value.value}}; }

void from_json(const json& in, LabelledValue& value) {
    in.at("label").get_to(value.label);
    in.at("value").get_to(value.value);
}

void to_json(json& out, const PostalAddress& address) {
    out = {{"label", address.label}, {"street", address.street}, {"city", address.city},
           {"state", address.state}, {"zip", address.zip},       {"country", address.country}};
}

void from_json(const json& in, PostalAddress& address) {
    in.at("label").get_to(address.label);
    in.at("street").get_to(address.street);
    in.at("city").get_to(address.city);
    in.at("state").get_to(address.state);
    in.at("zip").get_to(address.zip);
    in.at("country").get_to(address.country);
}

void to_json(json& out, const Person& person) {
    out = {{"id", person.id},         {"first", person.first},   {"last", person.last},
           {"phones", person.phones}, {"emails", person.emails}, {"addresses", person.addresses}};
}

void from_json(const json& in, Person& person) {
    in.at("id").get_to(person.id);
    in.at("first").get_to(person.first);
    in.at("last").get_to(person.last);
    in.at("phones").get_to(person.phones);
    in.at("emails").get_to(person.emails);
    in.at("addresses").get_to(person.addresses);
}

std::string Person::compositeName() const {
    if (first.empty()) return last;
    if (last.empty()) return first;
    return first + " " + last;
}

fs::path AddressBook::defaultFile() { return Paths::dataRoot() / "AddressBook" / "contacts.json"; }

AddressBook::AddressBook(fs::path file) : file_(std::move(file)) { load(); }

void AddressBook::load() {
    std::error_code error;
    if (!fs::exists(file_, error)) return;
    const auto text = Files::readFile(file_);
    if (!text) {
        VTLog("AddressBook: %s cannot be read; it is left as it is", file_.c_str());
        readable_ = false;
        return;
    }
    const auto stored = Json::parseObject(*text);
    try {
        if (!stored) throw json::other_error::create(501, "not a JSON object", nullptr);
        stored->at("people").get_to(people_);
        stored->at("nextId").get_to(nextId_);
        for (const auto& person : people_) nextId_ = std::max(nextId_, person.id + 1);
    } catch (const json::exception& damage) {
        people_.clear();
        nextId_ = 1;
        VTLog("AddressBook: %s is damaged (%s)", file_.c_str(), damage.what());
        readable_ = Files::moveAside(file_);
    }
}

std::vector<Person> AddressBook::people() const {
    std::lock_guard lock(mutex_);
    return people_;
}

std::optional<Person> AddressBook::find(int id) const {
    std::lock_guard lock(mutex_);
    const auto found = std::ranges::find(people_, id, &Person::id);
    if (found == people_.end()) return std::nullopt;
    return *found;
}

int AddressBook::add(Person person) {
    std::lock_guard lock(mutex_);
    person.id = nextId_++;
    people_.push_back(std::move(person));
    return people_.back().id;
}

bool AddressBook::update(const Person& person) {
    std::lock_guard lock(mutex_);
    const auto found = std::ranges::find(people_, person.id, &Person::id);
    if (found == people_.end()) return false;
    *found = person;
    return true;
}

bool AddressBook::remove(int id) {
    std::lock_guard lock(mutex_);
    return std::erase_if(people_, [id](const Person& person) { return person.id == id; }) > 0;
}

bool AddressBook::save() {
    std::lock_guard lock(mutex_);
    if (!readable_) {
        VTLog("AddressBook: %s was not read, so it is not overwritten", file_.c_str());
        return false;
    }
    const json stored = {{"nextId", nextId_}, {"people", people_}};
    if (Files::writePrivate(file_, Json::write(stored))) return true;
    VTLog("AddressBook: %s could not be written", file_.c_str());
    return false;
}

}  // namespace platform::device
