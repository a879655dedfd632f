/*
 * Tests the conversion between the address book's Person records and the contact dictionaries the
 * page's contacts library reads. Static PGContact helpers are tested directly: field selection,
 * label and type conversion, updates applied by entry id, and search matching with foundValue. The
 * page tests add people to the shared AddressBook through the ContactsTest fixture, run script
 * with call(), and check the answers given to ok or fail, what the page sees afterwards, or what
 * the store then holds. The photo tests serve images from a LoopbackServer to show that a slow
 * download does not hold up a save and that photo files are reused.
 */
#include "PhoneGap/FileRoots.h"
#include "PhoneGap/PGContact.h"
#include "ContactsPage.h"
#include "platform/io/Files.h"
#include "platform/ui/Image.h"
#include "testkit/LoopbackServer.h"
#include "testkit/MainThreadTicks.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

namespace fs = std::filesystem;
using nlohmann::json;
using platform::device::AddressBook;
using platform::device::Person;

namespace {

// calcReturnFields expands "*" to the default fields and groups dotted sub-fields under their
// parent. A field without sub-fields maps to null. An unknown field or sub-field, an empty array
// or a non-array gives null overall, and numbers in the list are skipped.
TEST(PGContactReturnFields, AreTheFieldsThePageAskedForThatAContactHas) {
    struct Case {
        const char* what;
        json fields;
        json expected;
    };
    const Case cases[] = {
        {"everything", {"*"}, PGContact::defaultFields()},
        {"sub-fields", {"name.givenName", "emails.value"}, {{"name", {"givenName"}}, {"emails", {"value"}}}},
        {"a field without counterpart", {"displayName"}, {{"displayName", nullptr}}},
        {"a whole object field", {"organizations"}, {{"organizations", {"name", "title", "department"}}}},
        {"an unknown field", {"shoeSize"}, nullptr},
        {"nothing", json::array(), nullptr},
        {"no array", 5, nullptr},
        {"an unknown sub-field", {"name.bogus"}, nullptr},
        {"a number among them", {12, "note"}, {{"note", nullptr}}},
    };
    for (const auto& c : cases) EXPECT_EQ(PGContact::calcReturnFields(c.fields), c.expected) << c.what;
    // displayName is accepted when asked for by name but is not among the defaults.
    EXPECT_FALSE(PGContact::defaultFields().contains("displayName"));
}

TEST(PGContactLabels, ConvertBothWaysAsTheStoreAndThePageNameThem) {
    // Store types are lower-cased and mapped to page labels: "profile" becomes "homepage", an
    // unlisted type like "fax" becomes "other", and a non-string gives no label.
    EXPECT_EQ(PGContact::convertContactTypeToPropertyLabel("WORK"), "work");
    EXPECT_EQ(PGContact::convertContactTypeToPropertyLabel("profile"), "homepage");
    EXPECT_EQ(PGContact::convertContactTypeToPropertyLabel("fax"), "other");
    EXPECT_EQ(PGContact::convertContactTypeToPropertyLabel(nullptr), std::nullopt);
    EXPECT_EQ(PGContact::convertContactTypeToPropertyLabel(3), std::nullopt);
    // In the other direction, both fax labels collapse to "fax", "homepage" becomes "profile", and
    // any unlisted label becomes "other".
    for (const auto& [label, type] : std::vector<std::pair<const char*, const char*>>{
             {"workfax", "fax"}, {"homefax", "fax"}, {"main", "other"}, {"jabber", "other"},
             {"homepage", "profile"}, {"mobile", "mobile"}, {"odd", "other"}}) {
        EXPECT_EQ(PGContact::convertPropertyLabelToContactType(label), type) << label;
    }
    // An empty label gives no type at all, unlike an unknown one.
    EXPECT_EQ(PGContact::convertPropertyLabelToContactType(""), std::nullopt);
    EXPECT_TRUE(PGContact::isValidW3ContactType("Yahoo"));
    EXPECT_FALSE(PGContact::isValidW3ContactType("profile"));
    EXPECT_FALSE(PGContact::isValidW3ContactType("fax"));
    // Only the "type" key of an entry goes through label conversion; its value passes as it is.
    EXPECT_TRUE(PGContact::needsConversion("type"));
    EXPECT_FALSE(PGContact::needsConversion("value"));
}

// One person with a phone (id 0), a work-fax phone (id 1) and a work address (id 0).
Person stored() {
    Person person;
    person.id = 3;
    person.first = "Ann";
    // The third element of each entry is the entry id that updates use to pick the entry they
    // edit.
    person.phones = {{"main", "111", 0}, {"workfax", "222", 1}};
    person.addresses = {{"work", "1 Main St", "Springfield", "IL", "62701", "USA", 0}};
    person.valueIds = {2, 0, 0, 1, 0};
    return person;
}

// Starts each call from a fresh stored() person, so every case edits the same record
// independently. It returns the default-field dictionary after the update.
json updated(const json& changes) {
    PGContact contact(stored());
    EXPECT_TRUE(contact.setFromContactDict(changes, true));
    return contact.toDictionary(PGContact::defaultFields());
}

TEST(PGContactUpdate, EditsEntriesByIdAndKeepsWhatItDoesNotName) {
    const auto phones = [](const json& contact) { return contact["phoneNumbers"]; };
    // Entry 0 takes the new value and type, and entry 1, which is not named, is kept. Its
    // "workfax" label reads back as "fax" and "main" as "other".
    EXPECT_EQ(phones(updated({{"phoneNumbers", {{{"id", 0}, {"value", "333"}, {"type", "mobile"}}}}})),
              json::parse(R"([{"id":0,"type":"mobile","value":"333","pref":false},
                              {"id":1,"type":"fax","value":"222","pref":false}])"));
    // An empty value deletes the entry with that id and leaves the others alone.
    EXPECT_EQ(phones(updated({{"phoneNumbers", {{{"id", 1}, {"value", ""}}}}})),
              json::parse(R"([{"id":0,"type":"other","value":"111","pref":false}])"));
    // An empty array removes every phone, and the field then reads as null rather than as an empty
    // array.
    EXPECT_EQ(phones(updated({{"phoneNumbers", json::array()}})), nullptr);
    // An entry with no id is appended as a third phone. Its "fax" type is stored under a label
    // that reads back as "other".
    EXPECT_EQ(phones(updated({{"phoneNumbers", {{{"value", "444"}, {"type", "fax"}}}}})).size(), 3u);
    EXPECT_EQ(phones(updated({{"phoneNumbers", {{{"value", "444"}, {"type", "fax"}}}}}))[2]["type"], "other");

    const auto address = updated({{"addresses", {{{"id", 0}, {"locality", "Shelbyville"}}}}})["addresses"];
    // Only the named part changes, and the rest of the address is kept. Address pref comes back as
    // the string "false", whereas phones use a boolean.
    EXPECT_EQ(address, json::parse(R"([{"id":0,"type":"work","pref":"false","streetAddress":"1 Main St",
        "locality":"Shelbyville","region":"IL","postalCode":"62701","country":"USA"}])"));
    // Nulling every part of the address removes it entirely.
    EXPECT_EQ(updated({{"addresses", {{{"id", 0}, {"streetAddress", nullptr}, {"locality", nullptr}, {"region", nullptr},
                                       {"postalCode", nullptr}, {"country", nullptr}}}}})["addresses"],
              nullptr);
    EXPECT_EQ(updated({{"addresses", json::array()}})["addresses"], nullptr);
}

TEST(PGContactUpdate, AddsAddressesToAPersonWhoHasNone) {
    Person person;
    person.id = 4;
    PGContact contact(person);
    // An address without an id is added even when the person had none; parts it does not give read
    // back as null.
    ASSERT_TRUE(contact.setFromContactDict({{"addresses", {{{"type", "home"}, {"locality", "Paris"}}}}}, true));
    const auto addresses = contact.toDictionary(PGContact::defaultFields())["addresses"];
    ASSERT_EQ(addresses.size(), 1u);
    EXPECT_EQ(addresses[0]["locality"], "Paris");
    EXPECT_EQ(addresses[0]["type"], "home");
    EXPECT_EQ(addresses[0]["streetAddress"], nullptr);
}

TEST(PGContactUpdate, LeavesTheBirthdayAsItWasForAText) {
    Person person;
    person.birthday = 1000.0;
    PGContact contact(person);
    // A birthday given as text is ignored without failing the update, so the stored number stays
    // 1000. Only a non-dictionary makes the update fail.
    EXPECT_TRUE(contact.setFromContactDict({{"birthday", "1990-01-01"}}, true));
    EXPECT_EQ(contact.getDateAsNumber(), 1000.0);
    EXPECT_FALSE(contact.setFromContactDict("no dictionary", true));
}

TEST(PGContactMatching, FindsTheIdFirstThenLooksInTheRequestedFields) {
    Person zoe;
    zoe.id = 12;
    zoe.first = "Zo\xc3\xab";
    zoe.last = "O'Brien";
    zoe.organization = "Acme Widgets";
    zoe.birthday = 631152000000.0;  // 1990-01-01 00:00:00 UTC
    zoe.phones = {{"workfax", "555 0199", 0}};
    zoe.emails = {{"work", "zoe@example.com", 0}};
    const PGContact contact(zoe);
    const auto all = PGContact::defaultFields();
    // Limits the search to phone numbers, so text that appears only in the name or email is not
    // found.
    const auto phonesOnly = PGContact::calcReturnFields({"phoneNumbers"});
    struct Case {
        std::string text;
        json fields;
        bool found;
    };
    // The id is tried first and matches even with null fields. "work" is found in the email type
    // but not in the phone type, because the "workfax" label reads as "fax". The year is found
    // through the birthday and "widgets" through the organisation. Empty text finds nothing.
    const Case cases[] = {
        {"12", nullptr, true},
        {"13", all, false},
        {"zoe", all, true},
        {"ZOE O'B", PGContact::calcReturnFields({"name.formatted"}), true},
        {"work", PGContact::calcReturnFields({"emails.type"}), true},
        {"work", PGContact::calcReturnFields({"phoneNumbers.type"}), false},
        {"1990", all, true},
        {"widgets", all, true},
        {"0199", phonesOnly, true},
        {"zoe", phonesOnly, false},
        {"", all, false},
    };
    for (const auto& c : cases) EXPECT_EQ(contact.foundValue(c.text, c.fields), c.found) << c.text << " in " << c.fields;
}

class PGContactPageTest : public ContactsTest {
protected:
    // A person with every property the store keeps, phones labelled as only the store can.
    static Person everything() {
        Person person;
        person.first = "Ann";
        person.last = "Lee";
        person.prefix = "Dr.";
        person.nickname = "Annie";
        person.organization = "Acme";
        person.jobTitle = "Chief";
        person.department = "R&D";
        person.note = "note";
        person.birthday = 631152000000.0;
        // The phones carry labels the page cannot express, so a find followed by a save must keep
        // them.
        person.phones = {{"main", "111"}, {"workfax", "222"}, {"homefax", "333"}, {"mobile", "444"}};
        person.emails = {{"work", "ann@example.com"}};
        person.urls = {{"homepage", "https://example.com/ann"}};
        person.addresses = {{"home", "1 Main St", "Springfield", "IL", "62701", "USA"}};
        person.ims = {{"home", "ann99", "aim"}};
        return person;
    }
};

// Sub-fields the store has no key of its own for are answered from the entry or left out;
// each find answers.
TEST_F(PGContactPageTest, EverySubFieldAFindAsksForIsAnswered) {
    const int id = addPerson(everything());
    const struct {
        const char* field;
        const char* check;
    } cases[] = {
        {"addresses.formatted", "c.addresses[0].formatted === '1 Main St, Springfield, IL, 62701, USA'"},
        {"addresses.id", "c.addresses[0].id === 0"},
        {"addresses.type", "c.addresses[0].type === 'home'"},
        {"addresses.pref", "c.addresses[0].pref === 'false'"},
        {"name.pref", "c.name.pref === undefined"},
        {"name.displayName", "c.name.displayName === undefined"},
        {"name.id", "c.name.id === undefined"},
        {"organizations.pref", "c.organizations === null"},
        {"ims.id", "c.ims[0].id === 0 && c.ims[0].pref === undefined"},
        {"ims.pref", "c.ims[0].pref === undefined"},
        {"phoneNumbers.id", "c.phoneNumbers.length === 4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        // Without a filter, by the id, and in the field itself, which holds no such text.
        for (const std::string& filter : {std::string(), std::to_string(id), std::string("nothing of hers")}) {
            const auto answers = call(std::string("navigator.contacts.find(['") + c.field +
                                      "'], function (found) { window.found = found; ok(found.length); }, fail, "
                                      "{ filter: '" + filter + "', multiple: true });");
            // Exactly one answer arrives whatever the filter, including when nothing matches.
            ASSERT_EQ(answers.size(), 1u) << filter << ": " << answers;
            // The no-match search only has to answer once; the found list is not checked.
            if (filter == "nothing of hers") continue;
            ASSERT_EQ(answers[0], json({{"ok", 1}})) << filter;
            EXPECT_EQ(page.value("(function (c) { return c.id === " + std::to_string(id) + " && " + c.check +
                                 "; })(window.found[0])"),
                      true)
                << filter;
        }
    }
    // organizations.pref alone leaves organizations null, as the case above expects. Together with
    // name it yields the entry with a string pref and a null type.
    const auto organizations =
        call("navigator.contacts.find(['organizations.pref', 'organizations.name'], function (found) { "
             "ok(found[0].organizations); }, fail);");
    EXPECT_EQ(organizations, json::parse(R"([{"ok": [{"name": "Acme", "pref": "false", "type": null}]}])"));
}

// A contact found and saved unchanged keeps what the store holds, labels included.
TEST_F(PGContactPageTest, AFindThenSaveKeepsEveryLabel) {
    const int id = addPerson(everything());
    const Person before = *AddressBook::shared()->find(id);
    call("navigator.contacts.find(['*'], function (found) { window.found = found[0]; }, fail);");
    const auto answers = call("window.found.save(function (saved) { "
                              "ok(saved.phoneNumbers.map(function (p) { return p.type; })); }, fail);");
    ASSERT_EQ(answers.size(), 1u) << answers;
    // The page sees main, workfax, homefax and mobile as other, fax, fax and mobile. Saving those
    // unchanged types still leaves the store's original labels intact.
    EXPECT_EQ(answers[0], json({{"ok", {"other", "fax", "fax", "mobile"}}}));
    const Person after = *AddressBook::shared()->find(id);
    EXPECT_EQ(after.phones, before.phones);
    EXPECT_EQ(after.addresses, before.addresses);
    EXPECT_EQ(after.emails, before.emails);
    EXPECT_EQ(after.urls, before.urls);
    EXPECT_EQ(after.ims, before.ims);

    // A type the page changed takes its own label.
    call("navigator.contacts.find(['phoneNumbers'], function (found) { window.found = found[0]; }, fail);");
    // Only the phone whose type changed gets a new label; phone 0 keeps "main" even though the
    // page showed it as "other".
    call("window.found.phoneNumbers[1].type = 'home'; window.found.save(ok, fail);");
    EXPECT_EQ(AddressBook::shared()->find(id)->phones[1].label, "home");
    EXPECT_EQ(AddressBook::shared()->find(id)->phones[0].label, "main");
}

// Every field the page may save comes back from the container as the page library reads it.
TEST_F(PGContactPageTest, EveryFieldSavedComesBackWithItsKind) {
    const auto answers = call(R"JS(
        var c = navigator.contacts.create({
            nickname: 'Zo', note: 'likes "quotes"\nand lines',
            name: { givenName: 'Zoë', familyName: "O'Brien", middleName: 'Q', honorificPrefix: 'Dr.', honorificSuffix: 'PhD' },
            phoneNumbers: [new ContactField('mobile', '+1 555 0100'), new ContactField('work', '+1 555 0101')],
            emails: [new ContactField('home', 'zoe@example.com')],
            urls: [new ContactField('profile', 'https://example.com/zoe')],
            addresses: [new ContactAddress(null, 'home', null, '1 Rue', 'Paris', 'IDF', '75001', 'France')],
            ims: [{ type: 'aim', value: 'zoe99' }],
            organizations: [new ContactOrganization(null, null, 'Acme', 'R&D', 'Chief')],
            birthday: new Date(Date.UTC(1990, 0, 2))
        });
        c.save(function (saved) { window.saved = saved; ok(saved.id); }, fail);
    )JS");
    ASSERT_EQ(answers.size(), 1u) << answers;
    ASSERT_TRUE(answers[0].contains("ok")) << answers;
    // Evaluates a condition against window.saved, the contact that the save's success callback
    // received.
    const auto check = [this](const std::string& condition) {
        EXPECT_EQ(page.value("(function (s) { return " + condition + "; })(window.saved)"), true) << condition;
    };
    check("s instanceof Contact && typeof s.id === 'number'");
    // The formatted name is assembled in the order prefix, given, middle, family, suffix.
    check("s.name.formatted === \"Dr. Zoë Q O'Brien PhD\" && s.name.givenName === 'Zoë' && s.name.honorificSuffix === 'PhD'");
    check("s.nickname === 'Zo' && s.note === 'likes \"quotes\"\\nand lines'");
    check("s.phoneNumbers.length === 2 && s.phoneNumbers[0].type === 'mobile' && s.phoneNumbers[1].value === '+1 555 0101'");
    // Phone ids follow the entries' positions, 0 and 1.
    check("s.phoneNumbers[0].pref === false && s.phoneNumbers[0].id === 0 && s.phoneNumbers[1].id === 1");
    check("s.emails[0].type === 'home' && s.emails[0].pref === false");
    check("s.urls[0].type === 'profile' && s.urls[0].value === 'https://example.com/zoe' && s.urls[0].pref === false");
    // Address and organisation pref come back as the string "false", while contact fields use a
    // boolean false.
    check("s.addresses[0].locality === 'Paris' && s.addresses[0].type === 'home' && s.addresses[0].pref === 'false'");
    check("s.ims[0].value === 'zoe99' && s.ims[0].type === 'aim'");
    check("s.organizations[0].name === 'Acme' && s.organizations[0].department === 'R&D' && "
          "s.organizations[0].title === 'Chief' && s.organizations[0].pref === 'false' && s.organizations[0].type === null");
    check("s.birthday instanceof Date && s.birthday.getTime() === Date.UTC(1990, 0, 2)");
    check("s.photos === null");
}

// A photo sent a byte a second holds neither the window nor the page: the save returns at once, a
// timer of the main thread goes on firing, and the contact is saved without it at the limit.
TEST_F(PGContactPageTest, ATricklingPhotoHoldsNeitherTheWindowNorThePage) {
    // The limit is static and is put back to 60 at the end. A 2x2 PNG sent a byte a second runs
    // far past half a second.
    PGContact::photoLimitSeconds = 0.5;
    testkit::LoopbackServer server;
    server.reply("/slow.png", testkit::CannedReply(200, platform::ui::Image(2, 2).encodePng(), "image/png")
                                  .trickling(std::chrono::seconds(1)));
    heard();
    // Real time is used so that the trickle and the limit are measured in wall-clock seconds; the
    // virtual clock is restored afterwards.
    platform::RunLoop::useVirtualClock(false);
    const testkit::MainThreadTicks ticks;

    page.script.evaluate("navigator.contacts.create({ photos: [{ type: 'url', value: '" + server.url("/slow.png") +
                         "' }] }).save(function (s) { ok(s.id); }, fail);");
    page.deliverSent();
    // Checked right after the call is delivered, before any pumping, to show the save did not
    // answer synchronously.
    const bool answeredInTheCall = !page.value("answers").empty();
    const int ticksBefore = ticks.count();
    // Pumps for up to 60 real seconds. Each pass lets the page's queued callbacks run and stops as
    // soon as an answer appears.
    const bool answered = platform::RunLoop::pumpUntilRealTime(
        [&] {
            page.script.advance(0);
            return !page.value("answers").empty();
        },
        60);
    PGContact::photoLimitSeconds = 60;
    platform::RunLoop::useVirtualClock(true);

    EXPECT_FALSE(answeredInTheCall) << "the save waited for the photo";
    ASSERT_TRUE(answered);
    // At least two ticks during the wait show the main thread kept running while the photo
    // downloaded.
    EXPECT_GE(ticks.count() - ticksBefore, 2) << "the main thread's timer stood still while the photo trickled";
    const auto answers = heard();
    ASSERT_EQ(answers.size(), 1u);
    const auto saved = AddressBook::shared()->find(answers[0].value("ok", 0));
    ASSERT_TRUE(saved);
    // The download was abandoned at the limit, so the person is saved with no image.
    EXPECT_TRUE(saved->image.empty());
}

TEST_F(PGContactPageTest, APhotoIsFetchedOverHttpOnlyAndItsFileIsReusedAcrossSearches) {
    testkit::LoopbackServer server;
    platform::ui::Image picture(2, 2);
    picture.setPixel(0, 0, 0xffff0000);
    server.reply("/zoe.png", testkit::CannedReply(200, picture.encodePng(), "image/png"));
    const auto saveWithPhoto = [&](const std::string& address, const std::string& id) {
        return call("navigator.contacts.create({ id: " + id + ", photos: [{ type: 'url', value: '" + address +
                    "' }] }).save(function (s) { ok(s.id); }, fail);");
    };
    const int id = saveWithPhoto(server.url("/zoe.png"), "null")[0]["ok"].get<int>();
    const std::string image = AddressBook::shared()->find(id)->image;
    EXPECT_FALSE(platform::ui::Image::decode(image, "stored").empty());

    // Neither a failing HTTP fetch nor a file URL stops the save or replaces the image already
    // stored.
    for (const auto& address : {server.url("/missing.png"), std::string("file:///etc/passwd")}) {
        EXPECT_EQ(saveWithPhoto(address, std::to_string(id)), json::array({{{"ok", id}}})) << address;
        EXPECT_EQ(AddressBook::shared()->find(id)->image, image) << address;
    }

    std::vector<std::string> paths;
    // Two searches return the same path, so the photo file written for the first one is reused.
    for (int search = 0; search < 2; ++search) {
        const auto answers = call("navigator.contacts.find(['photos'], function (found) { ok(found[0].photos[0].value); }, fail);");
        paths.push_back(answers.at(0).at("ok").get<std::string>());
    }
    EXPECT_EQ(paths[0], paths[1]);
    EXPECT_EQ(fs::path(paths[0]), FileRoots::temporary() / fs::path(paths[0]).filename());
    EXPECT_EQ(fs::path(paths[0]).filename().string().substr(0, 6), "photo_");
    // The file holds exactly the stored image bytes.
    EXPECT_EQ(platform::Files::readFile(paths[0]), image);

    // The page removed the photo and a picture of its own took the name: the picture stays.
    fs::remove(paths[0]);
    ASSERT_TRUE(platform::Files::writeAtomic(paths[0], "a captured picture"));
    const auto answers = call("navigator.contacts.find(['photos'], function (found) { ok(found[0].photos[0].value); }, fail);");
    const std::string path = answers.at(0).at("ok").get<std::string>();
    // The path now holds other contents, so the search writes a new file instead of overwriting
    // the page's picture.
    EXPECT_NE(path, paths[0]);
    EXPECT_EQ(platform::Files::readFile(path), image);
    EXPECT_EQ(platform::Files::readFile(paths[0]), "a captured picture");
}

}  // namespace
