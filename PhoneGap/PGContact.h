#pragma once

#include "platform/device/AddressBook.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <optional>
#include <set>
#include <string>
#include <string_view>

// One person of the address book as the page's W3C contact: to a contact dictionary limited to
// the fields the page asked for, from one (created or updated, multi-values included), and
// matched against a search text. The address-book side names the store's own keys and labels.
// Main thread.
class PGContact {
public:
    // Labels, as the store holds them.
    static constexpr const char* kABWorkLabel = "work";
    static constexpr const char* kABHomeLabel = "home";
    static constexpr const char* kABOtherLabel = "other";
    static constexpr const char* kABPersonPhoneMobileLabel = "mobile";
    static constexpr const char* kABPersonPhonePagerLabel = "pager";
    static constexpr const char* kABPersonPhoneHomeFAXLabel = "homefax";
    static constexpr const char* kABPersonPhoneWorkFAXLabel = "workfax";
    static constexpr const char* kABPersonHomePageLabel = "homepage";
    static constexpr const char* kABPersonInstantMessageServiceAIM = "aim";
    static constexpr const char* kABPersonInstantMessageServiceICQ = "icq";
    static constexpr const char* kABPersonInstantMessageServiceMSN = "msn";
    static constexpr const char* kABPersonInstantMessageServiceYahoo = "yahoo";
    static constexpr const char* kABPersonInstantMessageServiceJabber = "jabber";

    // A new, empty person (init); a person of the book (initFromABRecord).
    PGContact() = default;
    explicit PGContact(platform::device::Person record) : record_(std::move(record)) {}

    const platform::device::Person& record() const { return record_; }

    // The five mapping tables (constants). W3C name to the store's key (null: none).
    static const nlohmann::json& defaultW3CtoAB();
    // The store's multi-value dictionary properties to their W3C field.
    static const nlohmann::json& defaultABtoW3C();
    static const std::set<std::string, std::less<>>& defaultW3CtoNull();
    static const nlohmann::json& defaultObjectAndProperties();
    static const nlohmann::json& defaultFields();

    // The label of a W3C type (ignoring case); nothing for null or no text.
    static std::optional<std::string> convertContactTypeToPropertyLabel(const nlohmann::json& type);
    // The W3C type of a label ("main" and every unknown label are "other"); nothing for none.
    static std::optional<std::string> convertPropertyLabelToContactType(std::string_view label);
    static bool isValidW3ContactType(std::string_view type);
    static bool needsConversion(std::string_view subField) { return subField == "type"; }

    // The return-field dictionary of the page's field names; null for nothing.
    static nlohmann::json calcReturnFields(const nlohmann::json& fields);
    // The contact dictionary of the record with the return fields (null: the id alone). A
    // picture is written to its "photo_%03d.jpg" of the temporary root, one file per person
    // for the whole run.
    nlohmann::json toDictionary(const nlohmann::json& returnFields) const;
    // Fills the record; false when the contact is no dictionary. The photo the contact names is
    // the picture fetched beforehand (photoToFetch, fetchPhoto); without one (a failed fetch) the
    // old picture stays.
    bool setFromContactDict(const nlohmann::json& contact, bool asUpdate,
                            const std::optional<std::string>& fetchedPhoto = std::nullopt);
    // The address of the contact's photo when it is one to fetch (http and https only).
    static std::optional<std::string> photoToFetch(const nlohmann::json& contact);
    // The picture at the address as JPEG bytes; nothing (logged) for a failed fetch or no
    // picture. Waits for the server within photoLimitSeconds: on a worker.
    static std::optional<std::string> fetchPhoto(const std::string& address);

    // How long a photo's fetch may take in all; tests shorten it.
    inline static std::atomic<double> photoLimitSeconds{60};
    // Whether the text is the record's id or is found in one of the return fields.
    bool foundValue(const std::string& text, const nlohmann::json& returnFields) const;

    // The birthday as milliseconds since 1970; nothing when it is not set.
    std::optional<double> getDateAsNumber() const { return record_.birthday; }

private:
    platform::device::Person record_;
};
