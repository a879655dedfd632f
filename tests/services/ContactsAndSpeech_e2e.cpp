// A page in the running container adds a contact through the GTK new-person screen, sees it in
// its people list, and then has a welcome spoken: WebKitGTK under Xvfb, sound on the loopback
// device, the address book under a temporary data root.
#include "core/bridge/CommandRegistry.h"
#include "core/bridge/LocalAddress.h"
#include "core/views/VantoroViewController.h"
#include "platform/device/AddressBook.h"
#include "platform/device/ContactScreens.h"
#include "platform/runtime/Settings.h"
#include "platform/runtime/Threads.h"
#include "shell/AppDelegate.h"
#include "shell/ShippedBundle.h"
#include "testkit/GtkTestSupport.h"
#include "testkit/LoopbackAudio.h"
#include "testkit/LoopbackServer.h"
#include "testkit/TempDocuments.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <string>

using json = nlohmann::json;
using platform::device::AddressBook;
using platform::device::NewPersonController;

namespace {

// What the page reported, by kind; main thread only.
std::map<std::string, std::string> reports;

// Collects what the page reports: the second argument is stored as sent, a JSON string, under the
// kind named by the first, and a later report of the same kind replaces the earlier one.
class ContactsProbe : public VantoroCommand {
public:
    void report(const Arguments& arguments, const Options&) { reports[arguments.at(0)] = arguments.at(1); }
};

// The page polls every 100 ms until Vantoro.isnative is true before it asks for the contact. The
// first name holds both quote kinds, so it must cross the bridge unaltered. The add event's
// handler reports the result and then asks for the spoken welcome, whose own event is reported in
// turn.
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

class ContactsAndSpeechE2E : public ::testing::Test {
protected:
    // Reports are cleared here so that none from an earlier test can satisfy a wait, and every
    // requested page path is served the same page.
    void SetUp() override {
        ASSERT_TRUE(tolbin::test::startGtk()) << "GTK needs a display (run under xvfb-run)";
        CommandRegistry::registerClass<ContactsProbe>("ContactsProbe", {{"report", &ContactsProbe::report}});
        reports.clear();
        bundle.page = [](const std::string&) { return std::string(kPage); };
    }

    // Worker threads are joined, with a limit of 120, before the delegate goes. The local server
    // port and the settings are then put back, so that the next test starts from them.
    void TearDown() override {
        if (delegate) {
            EXPECT_TRUE(platform::Threads::joinAll(120));
            delegate.reset();
        }
        setLocalServerPort(58888);
        platform::Settings::shared().replace(json::object());
    }

    // Each pump renders 0.02 s of loopback sound, so speech that waits on the device can finish.
    // Parsing does not throw: text that is not JSON gives a discarded value, and a timeout gives a
    // null JSON.
    json waitForReport(const std::string& kind) {
        const bool arrived = tolbin::test::pumpUntil([&] {
            sound.render(0.02);
            return reports.count(kind) > 0;
        });
        return arrived ? json::parse(reports[kind], nullptr, false) : json();
    }

    // Null when there is no master controller or when its modal screen is not a new-person screen.
    std::shared_ptr<NewPersonController> newPersonScreen() {
        const auto master = VantoroViewController::masterViewController();
        return master ? std::dynamic_pointer_cast<NewPersonController>(master->modalViewController()) : nullptr;
    }

    // Members are built in declaration order, so the bundle, which needs the documents root and
    // the services server, must stay below them.
    testkit::LoopbackAudio sound;
    testkit::TempDocuments documents;
    testkit::LoopbackServer services;
    tolbin::test::ShippedBundle bundle{documents.root() / "bundle", services};
    std::unique_ptr<AppDelegate> delegate;
};

TEST_F(ContactsAndSpeechE2E, APageAddsAContactThroughTheScreenAndHearsAWelcome) {
    bundle.write(1, "contacts");
    // Port 0 is set before the delegate is made; TearDown restores 58888.
    setLocalServerPort(0);
    delegate = std::make_unique<AppDelegate>();
    ASSERT_TRUE(delegate->applicationDidFinishLaunchingWithOptions({}));

    // The screen appears only once the page's addContact call has reached the container.
    ASSERT_TRUE(tolbin::test::pumpUntil([&] { return newPersonScreen() != nullptr; })) << "no new-person screen";
    const auto screen = newPersonScreen();
    EXPECT_EQ(screen->form().field(platform::device::PersonForm::First)->text(), "Ann 'Quote' O\"Neil");
    // The right button confirms the form, and the add event follows from that press.
    gtk_button_clicked(GTK_BUTTON(tolbin::test::contentOf(*screen->rightButton())));

    const json added = waitForReport("added");
    ASSERT_TRUE(added.is_object()) << "no vantoro.contacts.add";
    EXPECT_EQ(added["success"], true);
    ASSERT_TRUE(added["contactid"].is_number());
    // Exactly one person, since the address book starts under an empty temporary root.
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
    // The screen is dismissed once the contact is saved.
    EXPECT_FALSE(newPersonScreen());

    // The contacts file is read back directly, so the entry is shown to be stored and not only
    // reported.
    const auto stored = AddressBook(documents.root() / "AddressBook" / "contacts.json").find(added["contactid"]);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->first, "Ann 'Quote' O\"Neil");

    const json spoken = waitForReport("spoken");
    EXPECT_EQ(spoken, json({{"success", true}, {"error", ""}, {"cancelled", false}}));
}

}  // namespace
