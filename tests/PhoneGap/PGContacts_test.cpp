/*
 * Tests the page-facing operations of the contacts command. It covers find with and without
 * multiple, saves with unknown ids or a non-dictionary contact, remove error codes, and the
 * screens behind chooseContact, newContactUI and displayContact. Screen tests find the presented
 * controller with shown<>, tap its buttons, and read what the page was answered with heard().
 * Error codes are compared as the numbers the fail callback receives.
 */
#include "PhoneGap/PGContacts.h"
#include "ContactsPage.h"
#include "platform/device/ContactScreens.h"
#include "testkit/FileSizeLimit.h"

#include <gtest/gtest.h>

using nlohmann::json;
using platform::device::AddressBook;
using platform::device::NewPersonController;
using platform::device::PersonController;
using platform::device::PersonForm;
using platform::device::Person;

namespace {

Person named(const std::string& first) {
    Person person;
    person.first = first;
    return person;
}

class PGContactsTest : public ContactsTest {};

TEST_F(PGContactsTest, SearchAnswersAtMostOneUnlessMultipleAndOnlyTheIdForFieldsThatAreNoArray) {
    addPerson(named("Ann"));
    addPerson(named("Annie"));
    // Without options only one of the two matches is answered; with multiple and the filter "ann",
    // both Ann and Annie are.
    EXPECT_EQ(call("navigator.contacts.find(['name'], function (f) { ok(f.length); }, fail);"), json::array({{{"ok", 1}}}));
    EXPECT_EQ(call("navigator.contacts.find(['name'], function (f) { ok(f.length); }, fail, new ContactFindOptions('ann', true));"),
              json::array({{{"ok", 2}}}));
    EXPECT_EQ(call("navigator.contacts.find(['name'], function (f) { ok(f.length); }, fail, new ContactFindOptions('nobody', true));"),
              json::array({{{"ok", 0}}}));
    // Fields given as a string rather than an array leave every key but id null.
    EXPECT_EQ(call("navigator.contacts.find('name', function (f) { ok(Object.keys(f[0]).filter("
                   "function (k) { return f[0][k] !== null; })); }, fail);"),
              json::array({{{"ok", {"id"}}}}));
}

TEST_F(PGContactsTest, SaveOfAnIdThatNamesNobodyCreatesAPersonAndANonDictionaryStoresNothing) {
    const auto answers = call("navigator.contacts.create({ id: 999, name: { givenName: 'New' } })"
                              ".save(function (c) { ok(c.id); }, fail);");
    ASSERT_TRUE(answers[0].contains("ok")) << answers;
    const int id = answers[0]["ok"];
    // An id that names nobody does not keep that number; the person is created under a new id.
    EXPECT_NE(id, 999);
    EXPECT_EQ(AddressBook::shared()->find(id)->first, "New");

    // A non-dictionary contact fails with code 4, and the store still holds only the one person
    // created above.
    EXPECT_EQ(call("PhoneGap.exec(ok, function (e) { fail(e.code); }, 'com.phonegap.contacts', 'save', [], { contact: 'x' });"),
              json::array({{{"fail", 4}}}));
    EXPECT_EQ(AddressBook::shared()->people().size(), 1u);
}

TEST_F(PGContactsTest, RemoveAnswersTheCodeOfWhatWentWrong) {
    const int id = addPerson(named("Gone"));
    const auto remove = [&](const std::string& contactId) {
        return call("navigator.contacts.create({ id: " + contactId +
                    " }).remove(function (c) { ok(c.id); }, function (e) { fail(e.code); });");
    };
    // An id of -1 fails with code 1, a first removal answers a null id, and removing the same id
    // again fails with code 0.
    EXPECT_EQ(remove("-1"), json::array({{{"fail", 1}}}));
    EXPECT_EQ(remove(std::to_string(id)), json::array({{{"ok", nullptr}}}));
    EXPECT_EQ(remove(std::to_string(id)), json::array({{{"fail", 0}}}));

    const int kept = addPerson(named("Kept"));
    {
        // The size limit lasts until the closing brace, so the store cannot be rewritten and the
        // removal fails with code 4.
        testkit::FileSizeLimit full(4);
        EXPECT_EQ(remove(std::to_string(kept)), json::array({{{"fail", 4}}}));
    }
    // Re-reading the store's file shows the person was kept on disk.
    EXPECT_TRUE(AddressBook(AddressBook::defaultFile()).find(kept));
}

TEST_F(PGContactsTest, ChooseContactCancelledAtOnceAnswersMinusOneAsASuccess) {
    addPerson(named("Ann"));
    call("navigator.contacts.chooseContact(ok);");
    const auto picker = shown<ContactsPicker>(master());
    ASSERT_NE(picker, nullptr);
    // Cancelling straight away answers -1 through the success callback and dismisses the picker.
    ASSERT_TRUE(picker->rightButton()->tap());
    EXPECT_EQ(heard(), json::array({{{"ok", -1}}}));
    EXPECT_EQ(master()->modalViewController(), nullptr);
}

TEST_F(PGContactsTest, APickWithEditingOpensThePersonAndAnswersTheIdWhenTheUserLeaves) {
    addPerson(named("Ann"));
    const int id = addPerson(named("Bob"));
    call("navigator.contacts.chooseContact(ok, { allowsEditing: true });");
    const auto picker = shown<ContactsPicker>(master());
    ASSERT_NE(picker, nullptr);
    // Row 1 is Bob, because rows follow the order in which people were added.
    ASSERT_TRUE(picker->table()->selectRow(1));
    const auto editor = shown<PersonController>(picker);
    ASSERT_NE(editor, nullptr);
    // Nothing is answered while the editor is showing; the id is sent only on Back.
    EXPECT_EQ(heard(), json::array());
    ASSERT_TRUE(editor->rightButton()->tap());  // Edit
    editor->form().field(PersonForm::First)->setText("Robert");
    ASSERT_TRUE(editor->rightButton()->tap());  // Done
    ASSERT_TRUE(editor->leftButton()->tap());   // Back
    EXPECT_EQ(heard(), json::array({{{"ok", id}}}));
    EXPECT_EQ(AddressBook::shared()->find(id)->first, "Robert");
    EXPECT_EQ(master()->modalViewController(), nullptr);

    call("navigator.contacts.chooseContact(ok);");
    ASSERT_TRUE(shown<ContactsPicker>(master())->table()->selectRow(0));
    // Without editing, a pick answers at once with the row's id. Row 0 is Ann, added just before
    // Bob.
    EXPECT_EQ(heard(), json::array({{{"ok", id - 1}}}));
}

TEST_F(PGContactsTest, NewContactAnswersTheNewIdOrMinusOneAndKeepsARemovalMadeMeanwhile) {
    const int removed = addPerson(named("Removed meanwhile"));
    call("navigator.contacts.newContactUI(ok);");
    auto screen = shown<NewContactsController>(master());
    ASSERT_NE(screen, nullptr);
    // The removal is made while the new-contact screen is still showing.
    EXPECT_EQ(call("navigator.contacts.create({ id: " + std::to_string(removed) + " }).remove(ok, fail);").size(), 1u);
    screen->form().field(PersonForm::First)->setText("Fresh");
    ASSERT_TRUE(screen->rightButton()->tap());
    const auto answers = heard();
    ASSERT_TRUE(answers[0].contains("ok")) << answers;
    const int id = answers[0]["ok"];
    EXPECT_NE(id, removed);
    AddressBook reread(AddressBook::defaultFile());
    // Re-reading the file shows only the fresh person, so saving the new contact did not bring
    // back the one removed meanwhile.
    EXPECT_EQ(reread.people().size(), 1u);
    EXPECT_EQ(reread.find(id)->first, "Fresh");

    call("navigator.contacts.newContactUI(ok);");
    ASSERT_TRUE(shown<NewContactsController>(master())->leftButton()->tap());
    // Cancelling answers -1 and dismisses the screen.
    EXPECT_EQ(heard(), json::array({{{"ok", -1}}}));
    EXPECT_EQ(master()->modalViewController(), nullptr);
}

TEST_F(PGContactsTest, DisplayContactShowsThePersonWithDoneOrAnswersZeroForAnUnknownId) {
    const int id = addPerson(named("Shown"));
    // An unknown id fails with code 0 and shows no screen.
    EXPECT_EQ(call("navigator.contacts.displayContact(" + std::to_string(id + 5) + ", fail);"), json::array({{{"fail", 0}}}));
    EXPECT_EQ(master()->modalViewController(), nullptr);

    call("navigator.contacts.displayContact(" + std::to_string(id) + ", fail);");
    const auto screen = shown<PersonController>(master());
    ASSERT_NE(screen, nullptr);
    // Without editing, the person is shown with Done and no nested screen.
    EXPECT_EQ(shown<PersonController>(screen), nullptr);
    EXPECT_EQ(screen->rightButton()->currentTitle(), "Done");
    ASSERT_TRUE(screen->rightButton()->tap());
    EXPECT_EQ(master()->modalViewController(), nullptr);

    call("navigator.contacts.displayContact(" + std::to_string(id) + ", fail, { allowsEditing: true });");
    // With allowsEditing, a second person screen titled Edit opens inside the first. Leaving it
    // closes it and sends no answer.
    const auto editor = shown<PersonController>(shown<PersonController>(master()));
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->rightButton()->currentTitle(), "Edit");
    ASSERT_TRUE(editor->leftButton()->tap());
    EXPECT_EQ(shown<PersonController>(shown<PersonController>(master())), nullptr);
    EXPECT_EQ(heard(), json::array());
}

}  // namespace
