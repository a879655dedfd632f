// A page in the running container adds a contact through the GTK new-person screen, sees it in
// its people list, and then has a welcome spoken: WebKitGTK under Xvfb, sound on the loopback
// device, the address book under a temporary data root.
#include "core/views/VantoroViewController.h"
#include "platform/device/AddressBook.h"
#include "platform/device/ContactScreens.h"
#include "services/ContainerPage.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <string>

using json = nlohmann::json;
using platform::device::AddressBook;
using platform::device::NewPersonController;

namespace {

// The page polls every 100 ms until Vantoro.isnative is true, then asks for a contact whose first
// name holds both kinds of quote, so the string has to survive the trip through the bridge and the
// form. The add event reports its result and Vantoro.people through the probe and then asks for
// speech, so "spoken" can only arrive after "added".
constexpr const char* kPage = R"HTML(<!DOCTYPE html><html><head><script src="_vantoro/vantoro.js"></script><script>
function report(kind, value) { Vantoro.exec('ContactsProbe', 'report', [kind, JSON.stringify(value)]); }
document.addEventListener('vantoro.contacts.add', function (e) {
    report('added', {success: e.success, contactid: e.contactid, people: Vantoro.people});
    Vantoro.exec('VantoroSpeech', 'vocalize', ['Welcome', '', 'en-US']);
});
document.addEventListener('vantoro.speech.vocalize', function (e) {
    report('spoken', {success: e.success, error: e.error, cancelled: e.cancelled});
});
function waitForContainer() {
    if (Vantoro.isnative !== true) { setTimeout(waitForContainer, 100); return; }
    Vantoro.exec('VantoroContacts', 'addContact', ["Ann 'Quote' O\"Neil", 'Smith', '1 Main St', 'Springfield', 'IL',
                                                   '62701', 'USA', '+1 555 0100', 'ann@example.com']);
}
window.addEventListener('load', waitForContainer);
</script></head><body>contacts</body></html>)HTML";

class ContactsAndSpeechE2E : public ContainerPage {
protected:
    // The probe name must match the command the page's report() calls.
    ContactsAndSpeechE2E() : ContainerPage("ContactsProbe", kPage) {}

    // Gives null both when there is no master view controller and when its modal screen is not a
    // new-person screen.
    std::shared_ptr<NewPersonController> newPersonScreen() {
        const auto master = VantoroViewController::masterViewController();
        return master ? std::dynamic_pointer_cast<NewPersonController>(master->modalViewController()) : nullptr;
    }
};

TEST_F(ContactsAndSpeechE2E, APageAddsAContactThroughTheScreenAndHearsAWelcome) {
    launch();

    // The screen opens after the page's request has crossed the bridge, so the loop is pumped
    // until it appears.
    ASSERT_TRUE(tolbin::test::pumpUntil([&] { return newPersonScreen() != nullptr; })) << "no new-person screen";
    const auto screen = newPersonScreen();
    // The form is filled from the page's arguments before the user touches anything.
    EXPECT_EQ(screen->form().field(platform::device::PersonForm::First)->text(), "Ann 'Quote' O\"Neil");
    // Pressing the screen's right button stands in for the user saving the form; the checks below
    // expect it to add the contact and close the screen.
    gtk_button_clicked(GTK_BUTTON(tolbin::test::contentOf(*screen->rightButton())));

    const json added = waitForReport("added");
    ASSERT_TRUE(added.is_object()) << "no vantoro.contacts.add";
    EXPECT_EQ(added["success"], true);
    ASSERT_TRUE(added["contactid"].is_number());
    ASSERT_EQ(added["people"].size(), 1u);
    const json entry = added["people"][0];
    EXPECT_EQ(entry["id"], added["contactid"]);
    EXPECT_EQ(entry["name"], "Ann 'Quote' O\"Neil Smith");
    EXPECT_EQ(entry["first"], "Ann 'Quote' O\"Neil");
    EXPECT_EQ(entry["phones"], json({"+1 555 0100"}));
    EXPECT_EQ(entry["emails"], json({"ann@example.com"}));
    EXPECT_EQ(entry["addresses"], json({{{"street", "1 Main St"},
                                          {"city", "Springfield"},
                                          {"state", "IL"},
                                          {"zip", "62701"},
                                          {"country", "USA"}}}));
    // Once saved, the screen is no longer the master's modal view controller.
    EXPECT_FALSE(newPersonScreen());

    // Reads the contacts file under the temporary data root, so the contact is shown to be stored
    // and not only reported to the page.
    const auto stored = AddressBook(documents.root() / "AddressBook" / "contacts.json").find(added["contactid"]);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->first, "Ann 'Quote' O\"Neil");

    const json spoken = waitForReport("spoken");
    // The welcome uses an empty second argument; the page expects success with an empty error and
    // no cancel.
    EXPECT_EQ(spoken, json({{"success", true}, {"error", ""}, {"cancelled", false}}));
}

}  // namespace
