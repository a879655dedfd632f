/*
 * Bridges the shared address book to the page. The add, edit and choose commands set busy before
 * showing a screen, and the page gets a busy event until the screen's finisher or finishEdit
 * clears it. present keeps the screen in screen_ so that dismiss and finishEdit can reach it. Each
 * successful change publishes Vantoro.people again before its success event, so the page's list is
 * current when the answer arrives. Screen callbacks hold the command weakly, so a command that is
 * gone before the user finishes sends nothing.
 */
#include "services/device/VantoroContacts.h"

#include "core/bridge/ContainerHost.h"
#include "core/bridge/VantoroWebView.h"
#include "core/views/VantoroViewController.h"
#include "platform/device/AddressBook.h"
#include "platform/device/ContactScreens.h"
#include "platform/runtime/Log.h"
#include "platform/script/ScriptText.h"

#include <charconv>

using platform::EventScript;
using platform::escapeScriptString;
using namespace platform::device;

namespace {

constexpr const char* kCompanionApp = "orvine.app";

// The record id of an argument; 0 (which no record has) for anything else.
int recordId(const std::string& text) {
    int id = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
    // from_chars must use the whole text. "42" gives 42, while "42a", an empty text or an
    // out-of-range number gives 0.
    return error == std::errc() && end == text.data() + text.size() ? id : 0;
}

std::string quoted(const std::string& text) { return "'" + escapeScriptString(text) + "'"; }

std::string valueArray(const std::vector<LabelledValue>& values) {
    std::string array = "[";
    // Each element is followed by ", ", so the array ends "..., ]". JavaScript accepts a trailing
    // comma in an array literal without adding an element.
    for (const auto& value : values) array += quoted(value.value) + ", ";
    return array + "]";
}

std::string addressArray(const std::vector<PostalAddress>& addresses) {
    std::string array = "[";
    for (const auto& address : addresses) {
        array += "{ street:" + quoted(address.street) + ", city:" + quoted(address.city) +
                 ", state:" + quoted(address.state) + ", zip:" + quoted(address.zip) +
                 ", country:" + quoted(address.country) + " }, ";
    }
    return array + "]";
}

std::string personEntry(const Person& person) {
    // The entry also ends in ", ", so peopleScript can append entries directly into its array.
    return "{ id:" + platform::formatNumber(person.id) + ", name:" + quoted(person.compositeName()) +
           ", first:" + quoted(person.first) + ", last:" + quoted(person.last) +
           ", phones:" + valueArray(person.phones) + ", emails:" + valueArray(person.emails) +
           ", addresses:" + addressArray(person.addresses) + " }, ";
}

// The master view's frame, where the contact screens cover the page.
platform::ui::Rect screenFrame() {
    const auto master = VantoroViewController::masterViewController();
    // When there is no master view, a fixed 320×480 frame stands in.
    return master ? master->view()->frame() : platform::ui::Rect{0, 0, 320, 480};
}

std::shared_ptr<AddressBook> openBook() { return AddressBook::shared(); }

EventScript cancelledEvent(const char* name) {
    EventScript event(name);
    event.field("success", false).field("cancelled", true);
    return event;
}

EventScript successEvent(const char* name, int id) {
    EventScript event(name);
    event.field("success", true).field("contactid", id);
    return event;
}

EventScript failureEvent(const char* name, const char* error, int id) {
    EventScript event(name);
    event.field("success", false).field("error", error).field("contactid", id);
    return event;
}

}  // namespace

bool VantoroContacts::mayListPeople() const {
    const ContainerHost* host = ContainerHost::shared();
    // Outside companion mode every page may list people. In companion mode only a page whose
    // config names the companion app may, and a page without a config sees no one.
    if (!host || !host->isCompanionMode()) return true;
    const auto page = webView();
    const auto config = page ? page->config() : nullptr;
    return config && config->appName == kCompanionApp;
}

std::string VantoroContacts::peopleScript(const AddressBook& book) const {
    std::string script = "Vantoro.people = [";
    // A refused listing still assigns an empty array, which replaces any list the page already
    // had.
    if (mayListPeople()) {
        for (const auto& person : book.people()) script += personEntry(person);
    }
    return script + "];";
}

void VantoroContacts::inject(const std::string& script) {
    if (const auto page = webView()) page->injectJS(script);
}

void VantoroContacts::injectPeople(const AddressBook& book) { inject(peopleScript(book)); }

bool VantoroContacts::busyAnswered() {
    // The caller returns at once, and the screen already shown is left untouched.
    if (!busy) return false;
    inject(EventScript("vantoro.contacts.busy").field("success", false).field("message", "busy"));
    return true;
}

bool VantoroContacts::present(const std::shared_ptr<ContactScreen>& screen, const char* event) {
    const auto master = VantoroViewController::masterViewController();
    if (!master) {
        // Nothing to show it in: the page hears a cancel instead of waiting for ever.
        VTLog("contacts: no master view to show the contact screen in");
        inject(cancelledEvent(event));
        // The caller set these flags already; leaving them set would have every later command
        // answered busy.
        busy = false;
        bEditing = false;
        return false;
    }
    screen_ = screen;
    screen->view();
    master->presentModalViewController(screen, true);
    return true;
}

void VantoroContacts::dismiss() {
    if (const auto master = VantoroViewController::masterViewController()) master->dismissModalViewController(true);
    // Drops the reference that present stored.
    screen_.reset();
}

void VantoroContacts::getContacts(const Arguments&, const Options&) {
    // This command does not check busy, so it lists people and answers even while a screen is up.
    injectPeople(*openBook());
    inject(EventScript("vantoro.contacts.get").field("success", true));
}

void VantoroContacts::addContact(const Arguments& arguments, const Options&) {
    if (busyAnswered()) return;
    Person person;
    // With any other count of arguments the person stays empty and the screen opens blank.
    if (arguments.size() == 9) {
        person.first = arguments.at(0);
        person.last = arguments.at(1);
        person.addresses.push_back({"work", arguments.at(2), arguments.at(3), arguments.at(4), arguments.at(5),
                                    arguments.at(6)});
        person.phones.push_back({"main", arguments.at(7)});
        person.emails.push_back({"work", arguments.at(8)});
    }
    // This flag is cleared by present on failure, or by the finisher when the screen ends.
    busy = true;
    const auto book = openBook();
    present(std::make_shared<NewPersonController>(screenFrame(), book, std::move(person),
                                                  screenFinisher("vantoro.contacts.add", book)),
            "vantoro.contacts.add");
}

std::function<void(std::optional<int>)> VantoroContacts::screenFinisher(const char* event,
                                                                        std::shared_ptr<AddressBook> book) {
    // The event pointer is kept as it is; each caller here passes a string literal. The captured
    // book keeps the address book alive while the screen is open.
    return [weakSelf = weak_from_this(), event, book = std::move(book)](std::optional<int> id) {
        const auto self = weakSelf.lock();
        if (!self) return;
        self->dismiss();
        // An id means the person was saved or chosen; nullopt means the user cancelled.
        if (id) {
            self->injectPeople(*book);
            self->inject(successEvent(event, *id));
        } else {
            self->inject(cancelledEvent(event));
        }
        self->busy = false;
    };
}

void VantoroContacts::editContact(const Arguments& arguments, const Options&) {
    if (busyAnswered()) return;
    busy = true;
    bEditing = true;
    // Kept in a field because the button closures carry no id and finishEdit needs it for its
    // events.
    editID = recordId(arguments.at(0));
    const auto book = openBook();
    const auto person = book->find(editID);
    // The failure event carries the id that was tried, which is 0 for text that did not parse.
    if (!person) {
        inject(failureEvent("vantoro.contacts.edit", "contact not found", editID));
        busy = false;
        bEditing = false;
        return;
    }
    auto screen = std::make_shared<PersonController>(screenFrame(), book, *person, true);
    // On failure present has already sent the cancel event and cleared both flags.
    if (!present(screen, "vantoro.contacts.edit")) return;
    // Straight into edit mode; our screen has its buttons already, so they are taken over now.
    screen->setEditing(true);
    std::weak_ptr<VantoroContacts> weakSelf = weak_from_this();
    screen->setLeftAction([weakSelf] {
        if (const auto self = weakSelf.lock()) self->finishEdit(false);
    });
    screen->setRightAction([weakSelf] {
        if (const auto self = weakSelf.lock()) self->finishEdit(true);
    });
    bEditing = false;
}

void VantoroContacts::finishEdit(bool done) {
    // The cast yields null if screen_ is not a PersonController or was already dismissed. In that
    // case Done reports a save error.
    const auto screen = std::dynamic_pointer_cast<PersonController>(screen_);
    // Done keeps the changes, so the page is never told of an edit that was not saved.
    const bool saved = done && screen && screen->commitEdits();
    dismiss();
    // Cancel sends the cancelled event, Done with a save sends success, and Done without a save
    // sends failure.
    if (!done) inject(cancelledEvent("vantoro.contacts.edit"));
    else if (saved) inject(successEvent("vantoro.contacts.edit", editID));
    else inject(failureEvent("vantoro.contacts.edit", "error saving contact", editID));
    busy = false;
    bEditing = false;
}

void VantoroContacts::chooseContact(const Arguments&, const Options&) {
    if (busyAnswered()) return;
    busy = true;
    const auto book = openBook();
    const auto finish = screenFinisher("vantoro.contacts.choose", book);
    present(std::make_shared<PeoplePickerController>(
        screenFrame(), book,
        PeoplePickerController::Delegate{[finish](int id) { finish(id); }, [finish] { finish(std::nullopt); }}),
            "vantoro.contacts.choose");
}

void VantoroContacts::removeContact(const Arguments& arguments, const Options&) {
    // This command does not check busy. The two checks tell a missing record apart from a delete
    // that failed.
    const int id = recordId(arguments.at(0));
    const auto book = openBook();
    if (!book->find(id)) {
        inject(failureEvent("vantoro.contacts.remove", "contact not found", id));
        return;
    }
    if (!book->remove(id)) {
        inject(failureEvent("vantoro.contacts.remove", "error deleting contact", id));
        return;
    }
    // The list is published first, so the page sees the record gone when it hears success.
    injectPeople(*book);
    inject(successEvent("vantoro.contacts.remove", id));
}
