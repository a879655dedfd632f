/*
 * Keeps a list of people in a JSON file and converts each contact type to and from JSON. shared()
 * hands out one AddressBook for the default file for as long as anyone holds it, and its
 * constructor loads the file. Every change runs through commit, which edits a copy, writes it with
 * the next identifier and only then replaces the list in memory, so a failed write leaves the book
 * as it was. Person identifiers come from nextId_. Each person's phones, emails, URLs, addresses
 * and messaging entries are numbered from that person's counters in valueIds.
 */
#include "platform/device/AddressBook.h"

#include "platform/io/Crypto.h"
#include "platform/io/Files.h"
#include "platform/io/Json.h"
#include "platform/io/Paths.h"
#include "platform/runtime/Log.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <system_error>

namespace fs = std::filesystem;
using nlohmann::json;

namespace platform::device {

namespace {

// Keys a file of an earlier form lacks: they keep the value they have.
template <class Value>
void readOptional(const json& in, const char* key, Value& value) {
    // An absent key leaves the value as it was.
    if (const auto found = in.find(key); found != in.end()) found->get_to(value);
}

// Numbers the entries that have no identifier yet, after every identifier the property has had.
template <class Entry>
void numberEntries(std::vector<Entry>& entries, int& nextId) {
    // For example, entries with ids 3 and -1 and a counter of 2 raise the counter to 4, give the
    // second entry 4 and leave the counter at 5. The counter is stored in valueIds, so the ids of
    // removed entries are not handed out again.
    for (const auto& entry : entries) nextId = std::max(nextId, entry.id + 1);
    for (auto& entry : entries) {
        if (entry.id < 0) entry.id = nextId++;
    }
}

void numberEntries(Person& person) {
    numberEntries(person.phones, person.valueIds.phones);
    numberEntries(person.emails, person.valueIds.emails);
    numberEntries(person.urls, person.valueIds.urls);
    numberEntries(person.addresses, person.valueIds.addresses);
    numberEntries(person.ims, person.valueIds.ims);
}

}  // namespace

void to_json(json& out, const LabelledValue& value) {
    out = {{"id", value.id}, {"label", value.label}, {"value", value.value}};
}

void from_json(const json& in, LabelledValue& value) {
    in.at("label").get_to(value.label);
    in.at("value").get_to(value.value);
    readOptional(in, "id", value.id);
}

void to_json(json& out, const PostalAddress& address) {
    out = {{"id", address.id},       {"label", address.label}, {"street", address.street}, {"city", address.city},
           {"state", address.state}, {"zip", address.zip},     {"country", address.country}};
}

void from_json(const json& in, PostalAddress& address) {
    in.at("label").get_to(address.label);
    in.at("street").get_to(address.street);
    in.at("city").get_to(address.city);
    in.at("state").get_to(address.state);
    in.at("zip").get_to(address.zip);
    in.at("country").get_to(address.country);
    readOptional(in, "id", address.id);
}

void to_json(json& out, const InstantMessage& message) {
    out = {{"id", message.id}, {"label", message.label}, {"user", message.user}, {"service", message.service}};
}

void from_json(const json& in, InstantMessage& message) {
    in.at("label").get_to(message.label);
    in.at("user").get_to(message.user);
    in.at("service").get_to(message.service);
    readOptional(in, "id", message.id);
}

void to_json(json& out, const ValueIds& ids) {
    out = {{"phones", ids.phones}, {"emails", ids.emails}, {"urls", ids.urls},
           {"addresses", ids.addresses}, {"ims", ids.ims}};
}

void from_json(const json& in, ValueIds& ids) {
    readOptional(in, "phones", ids.phones);
    readOptional(in, "emails", ids.emails);
    readOptional(in, "urls", ids.urls);
    readOptional(in, "addresses", ids.addresses);
    readOptional(in, "ims", ids.ims);
}

void to_json(json& out, const Person& person) {
    out = {{"id", person.id},
           {"first", person.first},
           {"last", person.last},
           {"middle", person.middle},
           {"prefix", person.prefix},
           {"suffix", person.suffix},
           {"nickname", person.nickname},
           {"organization", person.organization},
           {"jobTitle", person.jobTitle},
           {"department", person.department},
           {"note", person.note},
           {"birthday", person.birthday ? json(*person.birthday) : json(nullptr)},
           {"image", Crypto::base64Encode(person.image)},
           {"phones", person.phones},
           {"emails", person.emails},
           {"urls", person.urls},
           {"addresses", person.addresses},
           {"ims", person.ims},
           {"valueIds", person.valueIds}};
}

void from_json(const json& in, Person& person) {
    // id, first, last, phones, emails and addresses are required. at() throws when one is missing,
    // and load treats that as a damaged file.
    in.at("id").get_to(person.id);
    in.at("first").get_to(person.first);
    in.at("last").get_to(person.last);
    in.at("phones").get_to(person.phones);
    in.at("emails").get_to(person.emails);
    in.at("addresses").get_to(person.addresses);
    readOptional(in, "middle", person.middle);
    readOptional(in, "prefix", person.prefix);
    readOptional(in, "suffix", person.suffix);
    readOptional(in, "nickname", person.nickname);
    readOptional(in, "organization", person.organization);
    readOptional(in, "jobTitle", person.jobTitle);
    readOptional(in, "department", person.department);
    readOptional(in, "note", person.note);
    // A missing or null birthday leaves the field as it was.
    if (const auto birthday = in.find("birthday"); birthday != in.end() && !birthday->is_null()) {
        person.birthday = birthday->get<double>();
    }
    if (const auto image = in.find("image"); image != in.end()) {
        const auto bytes = Crypto::base64Decode(image->get<std::string>());
        // Base64 that cannot be decoded throws a json exception, so load treats the file as
        // damaged.
        if (!bytes) throw json::other_error::create(501, "image is no Base64", nullptr);
        person.image = *bytes;
    }
    readOptional(in, "urls", person.urls);
    readOptional(in, "ims", person.ims);
    readOptional(in, "valueIds", person.valueIds);
    // Entries from older files that have no ids get them here, counted on from the counters just
    // read from valueIds.
    numberEntries(person);
}

std::string Person::compositeName() const {
    std::string name;
    // For example, prefix Dr, first Ann and last Lee give "Dr Ann Lee". Empty parts add no spaces,
    // and when every part is empty the organization is used instead.
    for (const auto* part : {&prefix, &first, &middle, &last, &suffix}) {
        if (part->empty()) continue;
        if (!name.empty()) name += ' ';
        name += *part;
    }
    return name.empty() ? organization : name;
}

fs::path AddressBook::defaultFile() { return Paths::dataRoot() / "AddressBook" / "contacts.json"; }

std::shared_ptr<AddressBook> AddressBook::shared() {
    static std::mutex mutex;
    // The map holds weak pointers, so a book lives only as long as its holders. The mutex makes
    // the lookup and the creation one step across threads.
    static std::map<fs::path, std::weak_ptr<AddressBook>> books;
    std::lock_guard lock(mutex);
    const auto file = defaultFile();
    auto& slot = books[file];
    auto book = slot.lock();
    if (!book) {
        // Nobody holds it: every change is on the file, so it is read afresh.
        book = std::make_shared<AddressBook>(file);
        slot = book;
    }
    return book;
}

AddressBook::AddressBook(fs::path file) : file_(std::move(file)) { load(); }

void AddressBook::load() {
    std::error_code error;
    // A missing file, or one whose existence cannot be checked, leaves the book empty.
    if (!fs::exists(file_, error)) return;
    const auto text = Files::readFile(file_);
    if (!text) {
        VTLog("AddressBook: %s cannot be read; it is left as it is", file_.c_str());
        // With readable_ false every later write is refused, so a file that could not be read is
        // never replaced by an empty book.
        readable_ = false;
        return;
    }
    const auto stored = Json::parseObject(*text);
    try {
        if (!stored) throw json::other_error::create(501, "not a JSON object", nullptr);
        stored->at("people").get_to(people_);
        stored->at("nextId").get_to(nextId_);
        // nextId_ is raised above every stored id. A stored nextId of 3 with a person numbered 9
        // gives 10.
        for (const auto& person : people_) nextId_ = std::max(nextId_, person.id + 1);
    } catch (const json::exception& damage) {
        people_.clear();
        nextId_ = 1;
        VTLog("AddressBook: %s is damaged (%s)", file_.c_str(), damage.what());
        // The damaged file is moved aside. Only if that works may the now empty book be written in
        // its place.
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

std::optional<int> AddressBook::add(Person person) {
    std::lock_guard lock(mutex_);
    // The person takes nextId_ now, but nextId_ itself only counts up after commit has saved.
    person.id = nextId_;
    numberEntries(person);
    const int id = person.id;
    if (!commit([&person](std::vector<Person>& people) {
            people.push_back(std::move(person));
            return true;
        })) {
        return std::nullopt;
    }
    ++nextId_;
    return id;
}

bool AddressBook::update(const Person& person) {
    std::lock_guard lock(mutex_);
    return commit([&person](std::vector<Person>& people) {
        const auto found = std::ranges::find(people, person.id, &Person::id);
        // An unknown id changes nothing and writes nothing.
        if (found == people.end()) return false;
        *found = person;
        // Entries added in the update get ids from that person's own counters.
        numberEntries(*found);
        return true;
    });
}

bool AddressBook::remove(int id) {
    std::lock_guard lock(mutex_);
    return commit([id](std::vector<Person>& people) {
        // Returns false, without writing, when no person had the id.
        return std::erase_if(people, [id](const Person& person) { return person.id == id; }) > 0;
    });
}

bool AddressBook::commit(const std::function<bool(std::vector<Person>&)>& change) {
    auto changed = people_;
    if (!change(changed)) return false;
    // An added person has taken nextId_, which only counts on once the save has succeeded.
    const int nextId = std::max(nextId_, changed.empty() ? 1 : changed.back().id + 1);
    // The write comes before the swap. When it fails, people_ keeps the old list and the change is
    // dropped.
    if (!write(changed, nextId)) return false;
    people_ = std::move(changed);
    return true;
}

bool AddressBook::write(const std::vector<Person>& people, int nextId) const {
    // readable_ is false when the file could not be read, or when a damaged file could not be
    // moved aside.
    if (!readable_) {
        VTLog("AddressBook: %s was not read, so it is not overwritten", file_.c_str());
        return false;
    }
    const json stored = {{"nextId", nextId}, {"people", people}};
    // Success is whatever writePrivate reports; a failure is logged and returns false.
    if (Files::writePrivate(file_, Json::write(stored))) return true;
    VTLog("AddressBook: %s could not be written", file_.c_str());
    return false;
}

}  // namespace platform::device
