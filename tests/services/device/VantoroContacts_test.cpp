/*
 * Exercises VantoroContacts' get, add, edit, choose and remove commands against a fresh address
 * book. The screens it presents are shown modally on the master view controller. Each command
 * answers through a page event checked with lastEvent. Successful listings rewrite Vantoro.people,
 * which the fixture first sets to 'untouched' so a command that should leave it alone can be
 * caught. Screens are driven by tapping their buttons and rows. Results are read back from a new
 * AddressBook on the default file to check what was stored.
 */
#include "services/device/VantoroContacts.h"

#include "core/app/VantoroDelegate.h"
#include "core/views/VantoroViewController.h"
#include "platform/device/AddressBook.h"
#include "platform/device/ContactScreens.h"
#include "platform/ui/Launcher.h"
#include "platform/ui/Window.h"
#include "services/ServicePage.h"
#include "testkit/FileSizeLimit.h"

#include <gtest/gtest.h>

using nlohmann::json;
using platform::device::AddressBook;
using platform::device::ContactScreen;
using platform::device::NewPersonController;
using platform::device::PeoplePickerController;
using platform::device::Person;
using platform::device::PersonController;
using platform::device::PersonForm;

namespace {

// The nine add arguments in order: first, last, street, city, state, zip, country, phone and
// email, with quotes and a backslash in the names.
const std::vector<std::string> kNine{"Ann \"Quote\" O'Neil", "Back\\slash", "1 Main St", "Springfield", "IL",
                                     "62701",                "USA",         "+1 555 0100", "ann@example.com"};

Person named(const std::string& first) {
    Person person;
    person.first = first;
    return person;
}

// The contacts command on a headless page, with the master view controller in a headless window
// to present its screens, and a fresh address book under a temporary data root.
class VantoroContactsTest : public ServicePage<VantoroContacts> {
protected:
    VantoroContactsTest() {
        window->setRootViewController(master);
        window->show();
        // A marker the commands replace when they list people, so a test can tell a write from
        // none.
        page.evaluate("Vantoro.people = 'untouched';");
    }

    // Calls a command through a member pointer and then runs the scripts it queued, so events and
    // globals are current when it returns.
    void call(void (VantoroContacts::*operation)(const Arguments&, const Options&),
              const std::vector<std::string>& arguments = {}) {
        (command.get()->*operation)(Arguments(arguments), {});
        runScripts();
    }

    template <class Screen>
    std::shared_ptr<Screen> shown() {
        // Null when nothing is presented or the modal screen is of another type.
        return std::dynamic_pointer_cast<Screen>(master->modalViewController());
    }

    json lastEvent(const std::string& name) {
        const auto& events = page.events();
        if (events.empty() || events.back().name != name) return nullptr;
        return events.back().fields;
    }

    int addPerson(Person person) {
        const auto id = AddressBook::shared()->add(std::move(person));
        EXPECT_TRUE(id);
        // Zero stands for a failed add, which the expectation above already reports.
        return id.value_or(0);
    }

    // Its isWebContainer flag is switched on by the companion-mode test.
    VantoroDelegate delegate;
    std::unique_ptr<platform::ui::Window> window = std::make_unique<platform::ui::Window>("tolbin", 320, 480);
    std::shared_ptr<VantoroViewController> master = VantoroViewController::create();
};

TEST_F(VantoroContactsTest, PeopleListCarriesEveryTextUnchanged) {
    Person tricky;
    tricky.first = "O'Brien \\ \"q\"\r\nline\xe2\x80\xa8";
    tricky.phones = {{"main", "1'2"}, {"home", "3"}};
    // Address fields after the label: street, city, state, zip and country, as the expected list
    // below shows.
    tricky.addresses = {{"work", "St'", "C\\", "S", "Z", "Co\n"}};
    const int trickyId = addPerson(tricky);
    const int plainId = addPerson({});

    call(&VantoroContacts::getContacts);
    EXPECT_EQ(lastEvent("vantoro.contacts.get"), json({{"success", true}}));
    const json people = vantoro("people");
    // The name is the first name when the last is empty, phone and address labels are dropped, and
    // every text comes back unchanged.
    const json expected = json::array(
        {{{"id", trickyId},
          {"name", tricky.first},
          {"first", tricky.first},
          {"last", ""},
          {"phones", {"1'2", "3"}},
          {"emails", json::array()},
          {"addresses", {{{"street", "St'"}, {"city", "C\\"}, {"state", "S"}, {"zip", "Z"}, {"country", "Co\n"}}}}},
         {{"id", plainId},
          {"name", ""},
          {"first", ""},
          {"last", ""},
          {"phones", json::array()},
          {"emails", json::array()},
          {"addresses", json::array()}}});
    EXPECT_EQ(people, expected);
}

TEST_F(VantoroContactsTest, CompanionModeListsPeopleOnlyToTheCompanionApplication) {
    addPerson(named("Kept"));
    delegate.isWebContainer = true;
    // With the page inside a web container, only the app name orvine.app sees the stored person.
    for (const auto& [app, listed] : std::vector<std::pair<std::string, std::size_t>>{{"other.app", 0}, {"orvine.app", 1}}) {
        auto config = std::make_shared<AppConfig>();
        config->appName = app;
        webView->setConfig(config);
        call(&VantoroContacts::getContacts);
        EXPECT_EQ(vantoro("people").size(), listed) << app;
    }
}

TEST_F(VantoroContactsTest, AddingWithNineArgumentsFillsTheScreenAndDoneListsTheNewPerson) {
    call(&VantoroContacts::addContact, kNine);
    const auto screen = shown<NewPersonController>();
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->leftButton()->currentTitle(), "Cancel");
    EXPECT_EQ(screen->rightButton()->currentTitle(), "Done");
    // The form's order against the arguments' order.
    const std::vector<std::size_t> argumentOfField{0, 1, 7, 8, 2, 3, 4, 5, 6};
    for (int field = 0; field < PersonForm::kFieldCount; ++field) {
        EXPECT_EQ(screen->form().field(PersonForm::Field(field))->text(), kNine[argumentOfField[std::size_t(field)]]);
    }

    // A second call while the screen is open is answered busy.
    call(&VantoroContacts::addContact, kNine);
    EXPECT_EQ(lastEvent("vantoro.contacts.busy"), json({{"success", false}, {"message", "busy"}}));

    ASSERT_TRUE(screen->rightButton()->tap());
    runScripts();
    EXPECT_FALSE(master->modalViewController());
    const json event = lastEvent("vantoro.contacts.add");
    ASSERT_TRUE(event.is_object());
    EXPECT_EQ(event["success"], true);
    const json people = vantoro("people");
    ASSERT_EQ(people.size(), 1u);
    // The id in the event is the one the listing gives the new person.
    EXPECT_EQ(people[0]["id"], event["contactid"]);
    EXPECT_EQ(people[0]["first"], kNine[0]);
    EXPECT_EQ(people[0]["last"], kNine[1]);
    EXPECT_EQ(people[0]["phones"], json({kNine[7]}));
    EXPECT_EQ(people[0]["emails"], json({kNine[8]}));
    EXPECT_EQ(people[0]["addresses"][0]["country"], kNine[6]);

    // Nothing is busy any more.
    call(&VantoroContacts::addContact);
    EXPECT_TRUE(shown<NewPersonController>());
}

TEST_F(VantoroContactsTest, AddingWithFewerArgumentsOpensAnEmptyScreenAndCancelSaysSo) {
    // Five arguments are not nine, so none are used and the form stays empty.
    call(&VantoroContacts::addContact, {"Only", "Five", "a", "b", "c"});
    const auto screen = shown<NewPersonController>();
    ASSERT_TRUE(screen);
    for (int field = 0; field < PersonForm::kFieldCount; ++field) {
        EXPECT_EQ(screen->form().field(PersonForm::Field(field))->text(), "");
    }
    ASSERT_TRUE(screen->leftButton()->tap());
    runScripts();
    EXPECT_EQ(lastEvent("vantoro.contacts.add"), json({{"success", false}, {"cancelled", true}}));
    EXPECT_FALSE(master->modalViewController());
    // A new AddressBook on the default file shows nothing was stored, and people keeps the
    // fixture's marker.
    EXPECT_TRUE(AddressBook(AddressBook::defaultFile()).people().empty());
    EXPECT_EQ(vantoro("people"), "untouched");
}

TEST_F(VantoroContactsTest, EditingAnUnknownIdSaysNotFoundAndLeavesNothingBusy) {
    call(&VantoroContacts::editContact, {"42"});
    EXPECT_EQ(lastEvent("vantoro.contacts.edit"),
              json({{"success", false}, {"error", "contact not found"}, {"contactid", 42}}));
    EXPECT_FALSE(master->modalViewController());
    // The picker opening shows the failed edit left nothing busy.
    call(&VantoroContacts::chooseContact);
    EXPECT_TRUE(shown<PeoplePickerController>());
}

TEST_F(VantoroContactsTest, EditingOpensInEditModeAndDoneSavesTheChanges) {
    const int id = addPerson(named("Before"));
    call(&VantoroContacts::editContact, {std::to_string(id)});
    auto screen = shown<PersonController>();
    ASSERT_TRUE(screen);
    EXPECT_TRUE(screen->isEditing());
    EXPECT_EQ(screen->leftButton()->currentTitle(), "Cancel");
    screen->form().field(PersonForm::First)->typeText("After");
    ASSERT_TRUE(screen->rightButton()->tap());
    runScripts();
    EXPECT_EQ(lastEvent("vantoro.contacts.edit"), json({{"success", true}, {"contactid", id}}));
    EXPECT_FALSE(master->modalViewController());
    // Read from a fresh AddressBook on the file, so the change must have been saved, not only held
    // in memory.
    EXPECT_EQ(AddressBook(AddressBook::defaultFile()).find(id)->first, "After");

    call(&VantoroContacts::editContact, {std::to_string(id)});
    screen = shown<PersonController>();
    ASSERT_TRUE(screen);
    screen->form().field(PersonForm::First)->typeText("Dropped");
    // Cancel drops the typed name; the stored one stays After.
    ASSERT_TRUE(screen->leftButton()->tap());
    runScripts();
    EXPECT_EQ(lastEvent("vantoro.contacts.edit"), json({{"success", false}, {"cancelled", true}}));
    EXPECT_EQ(AddressBook(AddressBook::defaultFile()).find(id)->first, "After");
}

TEST_F(VantoroContactsTest, APersonScreenOpensTappedPhonesAndEmailsThroughTheLauncher) {
    std::vector<std::string> opened;
    // The second handler records each address handed to the launcher and reports success.
    platform::ui::Launcher::replaceForTesting({[](const std::string&) { return true; }, [&](const std::string& address) {
                                                   opened.push_back(address);
                                                   return true;
                                               }});
    Person person = named("Tap");
    person.phones = {{"main", "+1 (555) 0100; rm"}};
    person.emails = {{"work", "a b@example.com"}};
    auto book = AddressBook::shared();
    person.id = book->add(person).value_or(0);
    // Built directly rather than through a command, with the last argument false; its right button
    // is then hidden.
    auto screen = std::make_shared<PersonController>(platform::ui::Rect{0, 0, 320, 480}, book, person, false);
    screen->view();
    EXPECT_TRUE(screen->rightButton()->isHidden());
    // Selecting the first three rows yields two addresses: the phone keeps only its plus sign and
    // digits, and the email is percent-encoded, space and at sign included.
    for (int row = 0; row < 3; ++row) screen->table()->selectRow(row);
    // Restores the default launcher before checking.
    platform::ui::Launcher::replaceForTesting({});
    EXPECT_EQ(opened, (std::vector<std::string>{"tel:+15550100", "mailto:a%20b%40example.com"}));
}

TEST_F(VantoroContactsTest, ChoosingGivesThePickedIdOrCancelled) {
    addPerson(named("First"));
    const int second = addPerson(named("Second"));
    call(&VantoroContacts::chooseContact);
    auto picker = shown<PeoplePickerController>();
    ASSERT_TRUE(picker);
    // Rows list people in the order they were added, so row 1 is Second.
    EXPECT_EQ(picker->table()->titles(), (std::vector<std::string>{"First", "Second"}));
    ASSERT_TRUE(picker->table()->selectRow(1));
    runScripts();
    EXPECT_EQ(lastEvent("vantoro.contacts.choose"), json({{"success", true}, {"contactid", second}}));
    EXPECT_EQ(vantoro("people").size(), 2u);
    EXPECT_FALSE(master->modalViewController());

    call(&VantoroContacts::chooseContact);
    picker = shown<PeoplePickerController>();
    ASSERT_TRUE(picker);
    // The picker's right button cancels.
    ASSERT_TRUE(picker->rightButton()->tap());
    runScripts();
    EXPECT_EQ(lastEvent("vantoro.contacts.choose"), json({{"success", false}, {"cancelled", true}}));
}

TEST_F(VantoroContactsTest, RemovingListsTheRestAndNeverReusesTheId) {
    addPerson(named("Stays"));
    const int first = addPerson(named("Gone"));
    call(&VantoroContacts::removeContact, {std::to_string(first)});
    EXPECT_EQ(lastEvent("vantoro.contacts.remove"), json({{"success", true}, {"contactid", first}}));
    ASSERT_EQ(vantoro("people").size(), 1u);
    EXPECT_EQ(vantoro("people")[0]["first"], "Stays");

    call(&VantoroContacts::removeContact, {std::to_string(first)});
    EXPECT_EQ(lastEvent("vantoro.contacts.remove"),
              json({{"success", false}, {"error", "contact not found"}, {"contactid", first}}));
    // A new person gets an id above the removed one rather than reusing it.
    EXPECT_GT(addPerson(named("New")), first);
}

TEST_F(VantoroContactsTest, RemovingFromAStoreThatCannotBeWrittenSaysSo) {
    const int id = addPerson(named("Stuck"));
    {
        // Caps file writes at four bytes for this scope, so saving the book after the removal
        // fails; the cap ends before the checks.
        testkit::FileSizeLimit tiny(4);
        call(&VantoroContacts::removeContact, {std::to_string(id)});
    }

    EXPECT_EQ(lastEvent("vantoro.contacts.remove"),
              json({{"success", false}, {"error", "error deleting contact"}, {"contactid", id}}));
    // The person is still on disk after the failed save.
    EXPECT_TRUE(AddressBook(AddressBook::defaultFile()).find(id));
}

}  // namespace
