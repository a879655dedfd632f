/*
 * Translates between the page's W3C contact objects and the device store's Person record kept in
 * record_. Fixed tables map W3C field and sub-field names to store keys and labels.
 * calcReturnFields turns the page's field list into a field-to-sub-fields object, which
 * toDictionary and foundValue then read. setFromContactDict applies a page object either as fresh
 * values or as an update that edits existing entries by id. It takes photo bytes already fetched
 * through photoToFetch and fetchPhoto, so those run first. Photos go back to the page as files
 * written into the temporary root and reused while unchanged.
 */
#include "PhoneGap/PGContact.h"

#include "PhoneGap/FileRoots.h"
#include "platform/io/Files.h"
#include "platform/io/Http.h"
#include "platform/io/TextSearch.h"
#include "platform/io/Url.h"
#include "platform/runtime/Log.h"
#include "platform/ui/Image.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>

using nlohmann::json;
using platform::device::InstantMessage;
using platform::device::LabelledValue;
using platform::device::Person;
using platform::device::PostalAddress;

namespace {

// Quality used when a fetched photo is re-encoded before it is stored in the record.
constexpr int kJpegQuality = 90;

std::string lowered(std::string_view text) {
    std::string lower(text);
    // Each byte goes through unsigned char because std::tolower is undefined for negative values
    // other than EOF. Only single-byte letters are lowered.
    std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower;
}

// A value's text: texts as they are, numbers written out; nothing for null or anything else.
std::optional<std::string> textOf(const json& value) {
    if (value.is_string()) return value.get<std::string>();
    // Numbers are written the way JSON writes them: 42 gives "42" and 1.5 gives "1.5". Booleans,
    // objects and arrays give nothing.
    if (value.is_number()) return value.dump();
    return std::nullopt;
}

// An empty stored text reaches the page as null instead of "".
json textOrNull(const std::string& text) { return text.empty() ? json(nullptr) : json(text); }

bool contains(const std::string& value, const std::string& text) {
    // An empty stored value never matches. Otherwise the search text may sit anywhere in the
    // value, ignoring case and diacritics.
    return !value.empty() && platform::containsIgnoringCaseAndDiacritics(value, text);
}

// ---- the record's properties, by the store's keys ----

// The text member a store key names; null for none.
std::string Person::*textMember(std::string_view property) {
    // Keys are store keys such as "first", not W3C names. The transparent comparator lets a
    // string_view be looked up without building a string.
    static const std::map<std::string_view, std::string Person::*, std::less<>> kTexts{
        {"nickname", &Person::nickname},         {"first", &Person::first},
        {"last", &Person::last},                 {"middle", &Person::middle},
        {"prefix", &Person::prefix},             {"suffix", &Person::suffix},
        {"organization", &Person::organization}, {"jobTitle", &Person::jobTitle},
        {"department", &Person::department},     {"note", &Person::note}};
    const auto found = kTexts.find(property);
    return found == kTexts.end() ? nullptr : found->second;
}

const std::string& textProperty(const Person& person, std::string_view property) {
    // Unknown keys, including "", get this static empty text, so the returned reference stays
    // valid after the call.
    static const std::string kNone;
    const auto member = textMember(property);
    return member ? person.*member : kNone;
}

// The store's key of a W3C field; nothing for the fields without one of their own ("pref",
// "id", "formatted", "displayName").
std::optional<std::string> storeKey(std::string_view field) {
    // For example "givenName" gives "first" and "region" gives "state". "pref" and "id" map to
    // null in the table, so they give nothing, like names that are absent from it.
    const auto& table = PGContact::defaultW3CtoAB();
    const auto found = table.find(std::string(field));
    if (found == table.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

std::vector<LabelledValue> Person::*stringMember(std::string_view property) {
    // Any property other than "phones" or "emails" maps to the URL list; callers pass only
    // "phones", "emails" or "urls".
    if (property == "phones") return &Person::phones;
    if (property == "emails") return &Person::emails;
    return &Person::urls;
}

// Address and instant-message entries as the store's dictionaries: only the keys with a value.
struct DictEntry {
    // kNewValueId marks an entry not yet in the store. value holds only keys with non-empty text.
    int id = platform::device::kNewValueId;
    std::string label;
    json value = json::object();
};

void putIfSet(json& dictionary, const char* key, const std::string& value) {
    if (!value.empty()) dictionary[key] = value;
}

// A missing key reads as an empty text.
std::string valueAt(const json& dictionary, const char* key) { return dictionary.value(key, std::string()); }

std::vector<DictEntry> dictMultiValue(const Person& person, std::string_view property) {
    std::vector<DictEntry> entries;
    // Any property other than "addresses" reads the instant messages.
    if (property == "addresses") {
        for (const auto& address : person.addresses) {
            DictEntry entry{address.id, address.label};
            putIfSet(entry.value, "street", address.street);
            putIfSet(entry.value, "city", address.city);
            putIfSet(entry.value, "state", address.state);
            putIfSet(entry.value, "zip", address.zip);
            putIfSet(entry.value, "country", address.country);
            entries.push_back(std::move(entry));
        }
    } else {
        for (const auto& message : person.ims) {
            DictEntry entry{message.id, message.label};
            putIfSet(entry.value, "user", message.user);
            putIfSet(entry.value, "service", message.service);
            entries.push_back(std::move(entry));
        }
    }
    return entries;
}

void setDictMultiValue(Person& person, std::string_view property, const std::vector<DictEntry>& entries) {
    if (property == "addresses") {
        // The whole list is rebuilt from the entries. Keys missing from an entry become empty
        // texts, and each entry's id and label are carried over.
        person.addresses.clear();
        for (const auto& entry : entries) {
            const auto& v = entry.value;
            person.addresses.push_back({entry.label, valueAt(v, "street"), valueAt(v, "city"), valueAt(v, "state"),
                                        valueAt(v, "zip"), valueAt(v, "country"), entry.id});
        }
        return;
    }
    person.ims.clear();
    for (const auto& entry : entries) {
        person.ims.push_back({entry.label, valueAt(entry.value, "user"), valueAt(entry.value, "service"), entry.id});
    }
}

// ---- lower-level operations ----

// Absent or null changes nothing; a text, even an empty one, is the property's new value.
void setValue(const json& contact, const char* key, std::string_view property, Person& person) {
    // key is the page's field name and property is the store key. A number is stored as its text,
    // so "note": 5 becomes "5". Booleans, objects and unknown properties leave the record as it
    // was.
    const auto found = contact.find(key);
    if (found == contact.end() || found->is_null()) return;
    const auto member = textMember(property);
    const auto text = textOf(*found);
    if (member && text) person.*member = *text;
}

std::string labelOf(const json& entry) {
    // No "type" gives "". A non-string type also gives "", because the conversion answers nothing
    // for it. An unknown string gives the store's other label.
    const auto type = entry.find("type");
    return type == entry.end() ? std::string() : PGContact::convertContactTypeToPropertyLabel(*type).value_or("");
}

// An edited entry keeps its label while the page's type still names it: "main" and the faxes
// have no type of their own, so a find and save would otherwise turn them into "other".
std::string editedLabel(const std::string& label, const json& entry) {
    // For example, a stored home fax label with page type "fax" converts to "fax" on both sides,
    // so the label stays. Page type "work" instead gives the work label, and a type that gives no
    // label keeps the old one.
    const auto type = entry.find("type");
    if (type != entry.end() && type->is_string() &&
        PGContact::convertPropertyLabelToContactType(label) == lowered(type->get<std::string>())) {
        return label;
    }
    const auto newLabel = labelOf(entry);
    return newLabel.empty() ? label : newLabel;
}

std::optional<int> entryIdOf(const json& entry) {
    // Only non-negative whole numbers are ids: 3 and 3.0 give 3, while 2.5, -1 and "3" give
    // nothing.
    const auto id = entry.find("id");
    if (id == entry.end() || !id->is_number()) return std::nullopt;
    const double number = id->get<double>();
    if (number < 0 || number != std::floor(number)) return std::nullopt;
    return static_cast<int>(number);
}

// The entry's "value" and the label of its "type"; false (nothing added) without a value.
bool addToMultiValue(std::vector<LabelledValue>& values, const json& entry) {
    // A value that is neither a text nor a number counts as no value.
    const auto value = entry.is_object() && entry.contains("value") ? textOf(entry["value"]) : std::nullopt;
    if (!value) return false;
    values.push_back({labelOf(entry), *value});
    return true;
}

std::vector<LabelledValue> allocStringMultiValueFromArray(const json& array) {
    // Entries without a usable value are skipped, so the result can be shorter than the array.
    std::vector<LabelledValue> values;
    for (const auto& entry : array) addToMultiValue(values, entry);
    return values;
}

void setMultiValueStrings(const json& array, std::string_view property, Person& person, bool asUpdate) {
    auto& values = person.*stringMember(property);
    // There are three cases. An update with an empty array clears the list. A fresh set, or an
    // update of an empty list, replaces the list with the array's entries. Otherwise existing
    // entries are edited by id: an unmatched entry is added, a match with an empty value is
    // removed, and any other match gets the new value and label. Entries the page does not mention
    // stay.
    if (asUpdate && array.empty()) {
        values.clear();
        return;
    }
    if (!asUpdate || values.empty()) {
        values = allocStringMultiValueFromArray(array);
        return;
    }
    // Worked example: stored [{0,"a"},{1,"b"}] with page [{"id":1,"value":""},{"value":"c"}] gives
    // [{0,"a"},{new,"c"}]. The edits go to a copy that is assigned back at the end.
    auto edited = values;
    for (const auto& entry : array) {
        const auto value = entry.is_object() && entry.contains("value") ? textOf(entry["value"]) : std::nullopt;
        if (!value) continue;
        const auto id = entryIdOf(entry);
        // Without an id the entry cannot match and is added as new.
        const auto existing = id ? std::ranges::find(edited, *id, &LabelledValue::id) : edited.end();
        if (existing == edited.end()) {
            addToMultiValue(edited, entry);
        } else if (value->empty()) {
            edited.erase(existing);
        } else {
            existing->value = *value;
            existing->label = editedLabel(existing->label, entry);
        }
    }
    values = std::move(edited);
}

// The sub-fields of the W3C object that a dictionary property holds.
const json& objectSubFields(std::string_view property) {
    // The store property is turned into its W3C name through defaultABtoW3C, and that name's
    // sub-field list is looked up. Only "addresses" and "ims" are in that table, and callers pass
    // only those two.
    return PGContact::defaultObjectAndProperties()[PGContact::defaultABtoW3C()[std::string(property)].get<std::string>()];
}

// One W3C address or instant-message entry as the store's dictionary.
json translateW3Dict(const json& entry, std::string_view property) {
    // For example {"locality":"Paris","region":null} as an address gives {"city":"Paris"}. Null
    // and missing sub-fields are left out. Sub-fields for which needsConversion holds are turned
    // into store labels first.
    json translated = json::object();
    for (const auto& subField : objectSubFields(property)) {
        const auto name = subField.get<std::string>();
        const auto found = entry.find(name);
        if (found == entry.end() || found->is_null()) continue;
        auto text = PGContact::needsConversion(name) ? PGContact::convertContactTypeToPropertyLabel(*found)
                                                     : textOf(*found);
        if (!text) continue;
        // An instant message of the other kind names no service.
        if (property == "ims" && PGContact::needsConversion(name) && *text == PGContact::kABOtherLabel) text = "";
        translated[PGContact::defaultW3CtoAB()[name].get<std::string>()] = *text;
    }
    return translated;
}

std::string dictEntryLabel(const json& entry, std::string_view property) {
    // New instant messages are always labelled as other; addresses take the label of their "type".
    return property == "ims" ? PGContact::kABOtherLabel : labelOf(entry);
}

void setMultiValueDictionary(const json& array, std::string_view property, Person& person, bool asUpdate) {
    auto entries = dictMultiValue(person, property);
    // Like setMultiValueStrings, an update with an empty array clears the list. Unlike it, entries
    // are matched by id only in an update; a fresh set treats every element as new.
    if (asUpdate && array.empty()) {
        setDictMultiValue(person, property, {});
        return;
    }
    // A fresh set, or an update of an empty list, starts from no entries, so only the page's
    // elements end up in the store.
    if (!asUpdate || entries.empty()) entries.clear();
    for (const auto& element : array) {
        if (!element.is_object()) continue;
        const auto id = asUpdate ? entryIdOf(element) : std::nullopt;
        const auto existing = id ? std::ranges::find(entries, *id, &DictEntry::id) : entries.end();
        if (existing == entries.end()) {
            // A new element whose every sub-field is missing, null or unusable is dropped instead
            // of being stored empty.
            auto translated = translateW3Dict(element, property);
            if (!translated.empty()) entries.push_back({platform::device::kNewValueId, dictEntryLabel(element, property),
                                                        std::move(translated)});
            continue;
        }
        // An instant message's type is its service: the page cannot name its label.
        const auto label = property == "ims" ? existing->label : editedLabel(existing->label, element);
        const bool labelChanged = label != existing->label;
        if (labelChanged) existing->label = label;
        json gathered = json::object();
        // Each sub-field the element lacks keeps its stored value. A present one replaces it, and
        // one that is present but null or empty drops its key. Example: stored {street:"1 A",
        // city:"B"} with page {"locality":""} gives {street:"1 A"}.
        for (const auto& subField : objectSubFields(property)) {
            const auto name = subField.get<std::string>();
            const auto key = PGContact::defaultW3CtoAB()[name].get<std::string>();
            const auto found = element.find(name);
            if (found == element.end()) {
                if (existing->value.contains(key)) gathered[key] = existing->value[key];
                continue;
            }
            const auto text = PGContact::needsConversion(name) ? PGContact::convertContactTypeToPropertyLabel(*found)
                                                               : textOf(*found);
            if (text && !text->empty()) gathered[key] = *text;
        }
        // An entry whose gathered fields all ended empty is removed, unless its label changed, in
        // which case it keeps its old fields.
        if (!gathered.empty()) existing->value = std::move(gathered);
        else if (!labelChanged) entries.erase(existing);
    }
    setDictMultiValue(person, property, entries);
}

// ---- photos ----

// A person's picture file, reused for the whole run and rewritten when the picture changed.
// It is reused only while it is still the file we wrote: the page may have removed it and
// something else (a captured picture) taken its name since.
struct PhotoFile {
    // path is the file handed to the page, picture is the hash of the image bytes last written,
    // and written is the lstat taken right after that write.
    std::filesystem::path path;
    std::size_t picture = 0;
    struct stat written {};
};

bool isStillWritten(const PhotoFile& file) {
    struct stat now {};
    // lstat does not follow links, so a link put in place of the file fails the check. The device,
    // inode, size and nanosecond modification time must all still match.
    return ::lstat(file.path.c_str(), &now) == 0 && now.st_dev == file.written.st_dev &&
           now.st_ino == file.written.st_ino && now.st_size == file.written.st_size &&
           now.st_mtim.tv_sec == file.written.st_mtim.tv_sec && now.st_mtim.tv_nsec == file.written.st_mtim.tv_nsec;
}

std::optional<std::filesystem::path> writePhoto(const Person& person) {
    // By temporary folder too: each data root has its own.
    static std::map<std::pair<std::filesystem::path, int>, PhotoFile> files;
    const auto folder = FileRoots::temporary();
    const std::size_t picture = std::hash<std::string>{}(person.image);
    // The map lives for the whole process, keyed by temporary folder and record id, so the same
    // person in another data root gets its own file.
    auto& file = files[{folder, person.id}];
    // If the file is still ours and the picture hash is unchanged, the path is returned without
    // writing. If it is ours but the picture changed, it is rewritten in place. If it was removed
    // or replaced, a new free name is taken.
    const bool reusable = !file.path.empty() && isStillWritten(file);
    if (reusable && file.picture == picture) return file.path;
    if (!reusable) {
        const auto name = platform::Files::firstFreeNumberedName(folder, "photo_", ".jpg");
        if (!name) return std::nullopt;
        file.path = *name;
    }
    // On a failed write or stat the path is cleared, so the next call picks a fresh name instead
    // of trusting this one.
    if (!platform::Files::writeAtomic(file.path, person.image) || ::lstat(file.path.c_str(), &file.written) != 0) {
        file.path.clear();
        return std::nullopt;
    }
    file.picture = picture;
    return file.path;
}

void setPhoto(const json& photos, Person& person, bool asUpdate, const std::optional<std::string>& fetched) {
    // An update with an empty array removes the picture. Only the first photo is read, and one
    // without a usable value changes nothing.
    if (asUpdate && photos.empty()) {
        person.image.clear();
        return;
    }
    const auto& first = photos.empty() ? json() : photos.front();
    const auto address = first.is_object() && first.contains("value") ? textOf(first["value"]) : std::nullopt;
    if (!address) return;
    if (address->empty()) {
        // An empty address removes the picture only in an update; a fresh set leaves the record as
        // it was.
        if (asUpdate) person.image.clear();
        return;
    }
    // A non-empty address changes the picture only when its bytes were fetched. An address that
    // could not be fetched keeps the old picture.
    if (fetched) person.image = *fetched;
}

// ---- to the page ----

// The address as one text: its parts in the W3C order, each once, joined by ", ".
std::string formattedAddress(const json& address) {
    std::string formatted;
    // Example: {street:"1 Main", city:"Town", country:"FR"} gives "1 Main, Town, FR", and empty
    // parts add no stray comma.
    for (const char* key : {"street", "city", "state", "zip", "country"}) {
        const auto part = valueAt(address, key);
        if (part.empty()) continue;
        if (!formatted.empty()) formatted += ", ";
        formatted += part;
    }
    return formatted;
}

// One address or instant message as the page reads it, with the sub-fields asked for. The
// entry's own id, type and pref stand for those sub-fields; one the record has nothing for
// is left out.
json dictEntryItem(const DictEntry& entry, std::string_view property, const std::vector<std::string>& subFields) {
    // Every item carries the entry's id. Addresses also get a type from their label and pref as
    // the text "false". These keys are set before the loop, which then skips them.
    json item = {{"id", entry.id}};
    const bool isAddress = property == "addresses";
    if (isAddress) {
        const auto type = PGContact::convertPropertyLabelToContactType(entry.label);
        item["type"] = type ? json(*type) : json(nullptr);
        item["pref"] = "false";
    }
    for (const auto& subField : subFields) {
        if (item.contains(subField)) continue;
        if (subField == "formatted" && isAddress) {
            item[subField] = textOrNull(formattedAddress(entry.value));
            continue;
        }
        const auto key = storeKey(subField);
        if (!key) continue;
        // needsConversion values are dereferenced without a check;
        // convertPropertyLabelToContactType answers for every non-empty label, giving "other" for
        // unknown ones.
        const auto value = valueAt(entry.value, key->c_str());
        // An instant message's type is its service, which is a label of its own.
        item[subField] = PGContact::needsConversion(subField) && !value.empty()
                             ? json(*PGContact::convertPropertyLabelToContactType(value))
                             : textOrNull(value);
    }
    return item;
}

// ---- matching ----

// "yyyy-MM-dd HH:mm:ss +0000", in UTC whatever the locale.
std::string birthdayDescription(double milliseconds) {
    // The milliseconds are floored to whole seconds, so -1500 gives -2 seconds, and 0 gives
    // "1970-01-01 00:00:00 +0000". Forty bytes hold the fixed-width result.
    const auto seconds = static_cast<std::time_t>(std::floor(milliseconds / 1000));
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S +0000", &utc);
    return text;
}

std::vector<std::string> requested(const json& returnFields, const char* field) {
    const auto found = returnFields.find(field);
    // A field asked for without sub-fields, such as "note" mapped to null, gives an empty list and
    // so matches nothing below.
    if (found == returnFields.end() || !found->is_array()) return {};
    return found->get<std::vector<std::string>>();
}

bool searchStringMultiValue(const std::vector<LabelledValue>& values, const std::vector<std::string>& subFields,
                            const std::string& text) {
    for (const auto& subField : subFields) {
        // A "type" sub-field matches only when the text is itself a valid W3C type, by exact label
        // equality. So "mobile" finds entries labelled as mobile but "mob" finds none. A "value"
        // sub-field matches a substring.
        if (subField == "type" && PGContact::isValidW3ContactType(text)) {
            const auto label = PGContact::convertContactTypeToPropertyLabel(text);
            if (std::ranges::any_of(values, [&](const auto& entry) { return entry.label == label; })) return true;
        } else if (subField == "value") {
            if (std::ranges::any_of(values, [&](const auto& entry) { return contains(entry.value, text); })) return true;
        }
    }
    return false;
}

bool searchDictMultiValue(const std::vector<DictEntry>& entries, const std::vector<std::string>& subFields,
                          const std::string& text) {
    for (const auto& entry : entries) {
        for (const auto& subField : subFields) {
            // Sub-fields without a string store key, such as "pref" and "id", are skipped.
            const auto key = PGContact::defaultW3CtoAB().value(subField, json());
            if (!key.is_string()) continue;
            const auto value = valueAt(entry.value, key.get<std::string>().c_str());
            // For a converting sub-field, a valid type text is compared with the label exactly;
            // any other text falls back to the substring match.
            if (PGContact::needsConversion(subField) && PGContact::isValidW3ContactType(text)) {
                if (!value.empty() && value == PGContact::convertContactTypeToPropertyLabel(text)) return true;
            } else if (contains(value, text)) {
                return true;
            }
        }
    }
    return false;
}

// The integer a text begins with, 0 for none.
int leadingInteger(const std::string& text) {
    // Leading spaces and tabs and one '+' are skipped, then a decimal is read. "12abc" gives 12, "
    // +7" gives 7, "-3" gives -3 and "abc" gives 0. A number too large for int leaves 0, because
    // from_chars does not assign it then.
    const auto start = text.find_first_not_of(" \t");
    if (start == std::string::npos) return 0;
    const char* begin = text.data() + start + (text[start] == '+' ? 1 : 0);
    int number = 0;
    std::from_chars(begin, text.data() + text.size(), number);
    return number;
}

}  // namespace

// ---- tables ----

const json& PGContact::defaultW3CtoAB() {
    // The table is flat: object sub-fields share it with top-level fields. So "name" maps to
    // "organization" as the organisation sub-field, and "value" and "type" map to the
    // instant-message keys. The contact's own name object is handled by hand, and "pref" and "id"
    // map to null.
    static const json table = {
        {"nickname", "nickname"},   {"givenName", "first"},      {"familyName", "last"},
        {"middleName", "middle"},   {"honorificPrefix", "prefix"}, {"honorificSuffix", "suffix"},
        {"phoneNumbers", "phones"}, {"emails", "emails"},        {"urls", "urls"},
        {"addresses", "addresses"}, {"streetAddress", "street"}, {"locality", "city"},
        {"region", "state"},        {"postalCode", "zip"},       {"country", "country"},
        {"ims", "ims"},             {"value", "user"},           {"type", "service"},
        {"organizations", "organization"}, {"name", "organization"}, {"title", "jobTitle"},
        {"department", "department"}, {"birthday", "birthday"},  {"note", "note"},
        {"pref", nullptr},          {"id", nullptr}};
    return table;
}

const json& PGContact::defaultABtoW3C() {
    // Lists only the properties stored as dictionaries; objectSubFields depends on exactly these
    // two entries.
    static const json table = {{"addresses", "addresses"}, {"ims", "ims"}};
    return table;
}

const std::set<std::string, std::less<>>& PGContact::defaultW3CtoNull() {
    // Names that calcReturnFields accepts even though the store has no key for them.
    static const std::set<std::string, std::less<>> names{"displayName", "categories", "formatted"};
    return names;
}

const json& PGContact::defaultObjectAndProperties() {
    // Each W3C object with its full sub-field list, used when a field is asked for whole or by
    // "*".
    static const json table = {
        {"name", {"givenName", "familyName", "middleName", "honorificPrefix", "honorificSuffix", "formatted"}},
        {"addresses", {"streetAddress", "locality", "region", "postalCode", "country"}},
        {"organizations", {"name", "title", "department"}},
        {"phoneNumbers", {"type", "value", "pref"}},
        {"emails", {"type", "value", "pref"}},
        {"photos", {"type", "value", "pref"}},
        {"urls", {"type", "value", "pref"}},
        {"ims", {"value", "type"}}};
    return table;
}

const json& PGContact::defaultFields() {
    // "*" asks for every object with all its sub-fields, plus the three plain fields as null.
    static const json fields = [] {
        json all = defaultObjectAndProperties();
        all["nickname"] = nullptr;
        all["birthday"] = nullptr;
        all["note"] = nullptr;
        return all;
    }();
    return fields;
}

// ---- labels ----

std::optional<std::string> PGContact::convertContactTypeToPropertyLabel(const json& type) {
    // Non-strings give nothing. Strings are compared in lower case, so "Mobile" gives the mobile
    // label. Any unknown string, "fax" included, gives the other label.
    if (!type.is_string()) return std::nullopt;
    static const std::map<std::string, std::string, std::less<>> kLabels{
        {"work", kABWorkLabel},
        {"home", kABHomeLabel},
        {"other", kABOtherLabel},
        {"mobile", kABPersonPhoneMobileLabel},
        {"pager", kABPersonPhonePagerLabel},
        {"aim", kABPersonInstantMessageServiceAIM},
        {"icq", kABPersonInstantMessageServiceICQ},
        {"msn", kABPersonInstantMessageServiceMSN},
        {"yahoo", kABPersonInstantMessageServiceYahoo},
        {"profile", kABPersonHomePageLabel}};
    const auto found = kLabels.find(lowered(type.get<std::string>()));
    return found == kLabels.end() ? kABOtherLabel : found->second;
}

std::optional<std::string> PGContact::convertPropertyLabelToContactType(std::string_view label) {
    // An empty label gives nothing. Both fax labels give "fax", Jabber gives "other", and any
    // unknown non-empty label gives "other", so every non-empty label gets an answer.
    if (label.empty()) return std::nullopt;
    static const std::map<std::string, std::string, std::less<>> kTypes{
        {kABPersonPhoneMobileLabel, "mobile"},
        {kABPersonPhoneHomeFAXLabel, "fax"},
        {kABPersonPhoneWorkFAXLabel, "fax"},
        {kABPersonPhonePagerLabel, "pager"},
        {kABHomeLabel, "home"},
        {kABWorkLabel, "work"},
        {kABOtherLabel, "other"},
        {kABPersonInstantMessageServiceAIM, "aim"},
        {kABPersonInstantMessageServiceICQ, "icq"},
        {kABPersonInstantMessageServiceJabber, "other"},
        {kABPersonInstantMessageServiceMSN, "msn"},
        {kABPersonInstantMessageServiceYahoo, "yahoo"},
        {kABPersonHomePageLabel, "profile"}};
    const auto found = kTypes.find(label);
    return found == kTypes.end() ? "other" : found->second;
}

bool PGContact::isValidW3ContactType(std::string_view type) {
    // Compared in lower case. "fax" and "profile" are not in the set, so searches by those types
    // fall back to text matching.
    static const std::set<std::string, std::less<>> kValid{"work", "home",  "other", "mobile", "pager",
                                                           "aim",  "icq",   "msn",   "yahoo"};
    return kValid.contains(lowered(type));
}

// ---- return fields ----

json PGContact::calcReturnFields(const json& fields) {
    // A non-array gives null, and exactly ["*"] gives the full defaults. Each entry is cut at its
    // first dot. A whole object takes all its sub-fields, a known sub-field is appended to its
    // object's list, and a known plain field maps to null. ["name.givenName","emails","note","x"]
    // gives {"name":["givenName"],"emails":[all three],"note":null}.
    if (!fields.is_array()) return nullptr;
    if (fields == json::array({"*"})) return defaultFields();
    json result = json::object();
    const auto isKnown = [](const std::string& name) {
        return defaultW3CtoAB().contains(name) || defaultW3CtoNull().contains(name);
    };
    for (const auto& element : fields) {
        const auto text = textOf(element);
        if (!text) continue;
        const auto dot = text->find('.');
        const std::string field = text->substr(0, dot);
        const auto& objects = defaultObjectAndProperties();
        if (objects.contains(field)) {
            if (dot == std::string::npos) {
                result[field] = objects[field];
                continue;
            }
            // When there is no second dot, the count wraps past the end and substr clamps it, so
            // "emails.value.x" gives "value".
            const std::string subField = text->substr(dot + 1, text->find('.', dot + 1) - dot - 1);
            if (!isKnown(subField)) continue;
            auto& list = result[field];
            if (!list.is_array()) list = json::array();
            list.push_back(subField);
        } else if (isKnown(field)) {
            result[field] = nullptr;
        }
    }
    // When nothing in the list is recognised, the result is null, the same as for a non-array
    // list.
    return result.empty() ? json(nullptr) : result;
}

// ---- to the page ----

json PGContact::toDictionary(const json& returnFields) const {
    // The id is always present. Without an object of return fields, the id is all the page gets.
    json contact = {{"id", record_.id}};
    if (!returnFields.is_object()) return contact;
    const auto wants = [&](const char* field) { return returnFields.contains(field); };
    // displayName is set to null here, and the check further down replaces it in most cases.
    if (wants("displayName")) contact["displayName"] = nullptr;
    if (wants("nickname")) contact["nickname"] = textOrNull(record_.nickname);
    if (wants("name")) {
        json name = json::object();
        for (const auto& subField : requested(returnFields, "name")) {
            if (subField == "formatted") {
                name[subField] = textOrNull(record_.compositeName());
            } else if (const auto key = storeKey(subField)) {
                name[subField] = textOrNull(textProperty(record_, *key));
            }
        }
        contact["name"] = name;
    }
    // The name object counts as unformatted when it was not asked for or lacks a formatted value.
    // Then displayName takes the composite name, or the nickname when that is empty, possibly "".
    // It stays null only when a non-empty formatted name was returned.
    if (wants("displayName") && contact.value("name", json::object()).value("formatted", json()).is_null()) {
        const auto composite = record_.compositeName();
        contact["displayName"] = !composite.empty() ? composite : record_.nickname;
    }
    for (const char* field : {"phoneNumbers", "emails", "urls"}) {
        if (!wants(field)) continue;
        const auto& values = record_.*stringMember(defaultW3CtoAB()[field].get<std::string>());
        // An empty list is sent as null rather than as an empty array.
        if (values.empty()) {
            contact[field] = nullptr;
            continue;
        }
        const auto subFields = requested(returnFields, field);
        const auto wantsSub = [&](const char* name) { return std::ranges::find(subFields, name) != subFields.end(); };
        json list = json::array();
        for (const auto& entry : values) {
            json item = {{"id", entry.id}};
            if (wantsSub("type")) {
                const auto type = convertPropertyLabelToContactType(entry.label);
                item["type"] = type ? json(*type) : json(nullptr);
            }
            if (wantsSub("value")) item["value"] = entry.value;
            // Here pref is the boolean false, while addresses, organisations and photos send the
            // text "false".
            if (wantsSub("pref")) item["pref"] = false;
            list.push_back(std::move(item));
        }
        contact[field] = list;
    }
    for (const char* field : {"addresses", "ims"}) {
        if (!wants(field)) continue;
        const auto entries = dictMultiValue(record_, field);
        if (entries.empty()) {
            contact[field] = nullptr;
            continue;
        }
        json list = json::array();
        for (const auto& entry : entries) list.push_back(dictEntryItem(entry, field, requested(returnFields, field)));
        contact[field] = list;
    }
    if (wants("organizations")) {
        json organization = json::object();
        bool anyValue = false;
        for (const auto& subField : requested(returnFields, "organizations")) {
            // "pref" and "type" follow below, once there is an organisation.
            const auto key = storeKey(subField);
            if (!key) continue;
            const auto& value = textProperty(record_, *key);
            organization[subField] = textOrNull(value);
            anyValue = anyValue || !value.empty();
        }
        // An organisation is sent only when some requested sub-field has text; otherwise the field
        // is null.
        if (anyValue) {
            organization["pref"] = "false";
            organization["type"] = nullptr;
        }
        contact["organizations"] = anyValue ? json::array({organization}) : json(nullptr);
    }
    // A record without a birthday leaves the key out instead of sending null.
    if (wants("birthday") && record_.birthday) contact["birthday"] = *record_.birthday;
    if (wants("note")) contact["note"] = textOrNull(record_.note);
    if (wants("photos")) {
        // The picture is written to a temporary file and its path sent; a failed write, like no
        // picture, gives null.
        const auto file = record_.image.empty() ? std::nullopt : writePhoto(record_);
        contact["photos"] = file ? json::array({{{"value", file->string()}, {"type", "url"}, {"pref", "false"}}})
                                 : json(nullptr);
    }
    return contact;
}

// ---- from the page ----

std::optional<std::string> PGContact::photoToFetch(const json& contact) {
    // Only the first photo's value is considered. Missing, empty and non-web addresses give
    // nothing, and non-web ones are logged in their loggable form.
    const auto& photos = contact.is_object() ? contact.value("photos", json()) : json();
    const auto& first = photos.is_array() && !photos.empty() ? photos.front() : json();
    const auto address = first.is_object() && first.contains("value") ? textOf(first["value"]) : std::nullopt;
    if (!address || address->empty()) return std::nullopt;
    if (!platform::isWebAddress(*address)) {
        VTLog("contacts: the photo %s is not fetched: only http and https are", platform::loggableAddress(*address).c_str());
        return std::nullopt;
    }
    return address;
}

std::optional<std::string> PGContact::fetchPhoto(const std::string& address) {
    platform::HttpRequest request;
    request.url = address;
    // The per-request timeout is lowered to photoLimitSeconds when it is longer, and the whole
    // exchange is capped by the same limit.
    request.timeoutSeconds = std::min<double>(request.timeoutSeconds, photoLimitSeconds);
    request.totalLimitSeconds = photoLimitSeconds;
    const auto reply = platform::Http::send(request);
    if (!reply.ok()) {
        VTLog("contacts: the photo %s could not be fetched", platform::loggableAddress(address).c_str());
        return std::nullopt;
    }
    // The body is decoded with the address passed along, then re-encoded as JPEG at quality 90, so
    // the record holds JPEG bytes whatever was served. An undecodable body gives nothing.
    const auto picture = platform::ui::Image::decode(reply.body, address);
    if (picture.empty()) return std::nullopt;
    return picture.encodeJpeg(kJpegQuality);
}

bool PGContact::setFromContactDict(const json& contact, bool asUpdate, const std::optional<std::string>& fetchedPhoto) {
    // A non-object answers false. Any object answers true, even when nothing in it changed the
    // record. Keys the page leaves out keep the record's values.
    if (!contact.is_object()) return false;
    const auto& name = contact.value("name", json());
    if (name.is_object()) {
        for (const auto& subField : defaultObjectAndProperties()["name"]) {
            // formatted is composed by the store, so it is never written back.
            if (subField == "formatted") continue;
            setValue(name, subField.get<std::string>().c_str(), defaultW3CtoAB()[subField].get<std::string>(), record_);
        }
    }
    // Example: {"displayName":"Sam","nickname":null} with no name object stores "Sam" as the
    // nickname.
    if (contact.contains("nickname") && contact["nickname"].is_null() && !name.is_object()) {
        setValue(contact, "displayName", "nickname", record_);
    } else {
        setValue(contact, "nickname", "nickname", record_);
    }
    for (const char* field : {"phoneNumbers", "emails", "urls"}) {
        const auto& array = contact.value(field, json());
        // Non-array values, null included, leave these lists untouched even in an update.
        if (array.is_array()) setMultiValueStrings(array, defaultW3CtoAB()[field].get<std::string>(), record_, asUpdate);
    }
    for (const char* field : {"addresses", "ims"}) {
        const auto& array = contact.value(field, json());
        if (array.is_array()) setMultiValueDictionary(array, field, record_, asUpdate);
    }
    const auto& organizations = contact.value("organizations", json());
    // Only the first organisation is read, since the record holds a single one.
    if (organizations.is_array() && !organizations.empty() && organizations.front().is_object()) {
        for (const char* subField : {"name", "title", "department"}) {
            setValue(organizations.front(), subField, defaultW3CtoAB()[subField].get<std::string>(), record_);
        }
    }
    if (const auto birthday = contact.find("birthday"); birthday != contact.end() && !birthday->is_null()) {
        // A number is taken as milliseconds. Any other non-null value is logged and the stored
        // birthday is kept.
        if (birthday->is_number()) record_.birthday = birthday->get<double>();
        else VTLog("contacts: a birthday that is no date (milliseconds) is left as it was");
    }
    setValue(contact, "note", "note", record_);
    const auto& photos = contact.value("photos", json());
    if (photos.is_array()) setPhoto(photos, record_, asUpdate, fetchedPhoto);
    return true;
}

// ---- matching ----

bool PGContact::foundValue(const std::string& text, const json& returnFields) const {
    // An empty text matches nothing. A text beginning with the record's id matches whatever fields
    // were asked for, but id 0 cannot match this way, since 0 also means "no number".
    if (text.empty()) return false;
    const int number = leadingInteger(text);
    if (number != 0 && number == record_.id) return true;
    if (!returnFields.is_object()) return false;
    if (returnFields.contains("nickname") && contains(record_.nickname, text)) return true;
    for (const auto& subField : requested(returnFields, "name")) {
        const auto key = storeKey(subField);
        // A sub-field without a store key reads the empty text, which never matches.
        const auto& value = subField == "formatted" ? record_.compositeName()
                                                    : textProperty(record_, key.value_or(""));
        if (contains(value, text)) return true;
    }
    for (const char* field : {"phoneNumbers", "emails"}) {
        if (searchStringMultiValue(record_.*stringMember(defaultW3CtoAB()[field].get<std::string>()),
                                   requested(returnFields, field), text)) {
            return true;
        }
    }
    for (const char* field : {"addresses", "ims"}) {
        if (searchDictMultiValue(dictMultiValue(record_, field), requested(returnFields, field), text)) return true;
    }
    for (const auto& subField : requested(returnFields, "organizations")) {
        if (contains(textProperty(record_, storeKey(subField).value_or("")), text)) return true;
    }
    if (returnFields.contains("note") && contains(record_.note, text)) return true;
    if (returnFields.contains("birthday") && record_.birthday &&
        contains(birthdayDescription(*record_.birthday), text)) {
        return true;
    }
    // URLs are searched last, and the result of that search is the answer.
    return searchStringMultiValue(record_.urls, requested(returnFields, "urls"), text);
}
