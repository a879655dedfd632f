// The contacts names of the PhoneGap 1.x page interface, and the checks the library makes before
// it asks the address book.
#include "PageInterface.h"

using nlohmann::json;

namespace {

class PageContactsTest : public PageInterfaceTest {};

TEST_F(PageContactsTest, TheDocumentedNamesConstantsAndConstructors) {
    expectFunctions({"navigator.contacts.create", "navigator.contacts.find", "Contact.prototype.save",
                     "Contact.prototype.remove", "Contact.prototype.clone"});
    // Object.keys checks both the names of a new Contact's fields and their order.
    // ContactOrganization given false for pref must still show null.
    expectValues({
        {"[ContactError.UNKNOWN_ERROR, ContactError.INVALID_ARGUMENT_ERROR, ContactError.TIMEOUT_ERROR,"
         " ContactError.PENDING_OPERATION_ERROR, ContactError.IO_ERROR, ContactError.NOT_SUPPORTED_ERROR,"
         " ContactError.PERMISSION_DENIED_ERROR]",
         {0, 1, 2, 3, 4, 5, 20}},
        {"new ContactError()", {{"code", nullptr}}},
        {"Object.keys(new Contact())",
         {"id", "displayName", "name", "nickname", "phoneNumbers", "emails", "addresses", "ims", "organizations",
          "birthday", "note", "photos", "categories", "urls"}},
        {"new ContactName('Dr A B', 'B', 'A', 'M', 'Dr', 'Jr')",
         {{"formatted", "Dr A B"}, {"familyName", "B"}, {"givenName", "A"}, {"middleName", "M"},
          {"honorificPrefix", "Dr"}, {"honorificSuffix", "Jr"}}},
        {"new ContactField('work', '+1 555', true)", {{"id", nullptr}, {"type", "work"}, {"value", "+1 555"}, {"pref", true}}},
        {"new ContactAddress(true, 'home', 'f', 's', 'l', 'r', 'p', 'c')",
         {{"id", nullptr}, {"pref", true}, {"type", "home"}, {"formatted", "f"}, {"streetAddress", "s"}, {"locality", "l"},
          {"region", "r"}, {"postalCode", "p"}, {"country", "c"}}},
        {"new ContactOrganization(false, 'work', 'Acme', 'Lab', 'Boss')",
         {{"id", nullptr}, {"pref", nullptr}, {"type", "work"}, {"name", "Acme"}, {"department", "Lab"}, {"title", "Boss"}}},
        {"new ContactFindOptions()", {{"filter", ""}, {"multiple", false}}},
        {"navigator.contacts.create({ displayName: 'Zoe' }) instanceof Contact", true},
    });
}

// Nothing goes to the address book for a call the 1.x library refused.
TEST_F(PageContactsTest, CallsTheLibraryRefusesNeverReachTheAddressBook) {
    // Each entry is a function called at once, so the error of a refused call is read back in the
    // same evaluation. A find with no callbacks throws TypeError. An empty or null field list
    // reaches the error callback with code 1. remove on a new Contact gives code 0.
    expectValues({
        {"(function () { try { navigator.contacts.find(['name']); } catch (e) { return e instanceof TypeError; } })()", true},
        {"(function () { var got; navigator.contacts.find([], function () {}, function (e) { got = e; });"
         " return [got instanceof ContactError, got.code]; })()",
         {true, 1}},
        {"(function () { var got; navigator.contacts.find(null, function () {}, function (e) { got = e.code; });"
         " return got; })()",
         1},
        {"(function () { var got; new Contact().remove(null, function (e) { got = e; });"
         " return [got instanceof ContactError, got.code]; })()",
         {true, 0}},
    });
    // allSent empties the page's queue; none of the refused calls put anything in it.
    EXPECT_EQ(allSent(), std::vector<std::string>{});
    // A find with '*' fields, a callback and options does go out as one address. This shows the
    // refusals above came from the library's checks, not from a blocked queue.
    runInPage("navigator.contacts.find(['*'], function () {}, null, new ContactFindOptions('zoe', true));");
    EXPECT_EQ(allSent().size(), 1u);
}

}  // namespace
