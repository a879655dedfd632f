/*
 * Runs the page's contact commands against the shared address book: creating, showing, picking,
 * finding, saving and removing people, with the callback id always taken from the first argument.
 * Screens are presented modally over the app's view controller, and their closures hold the plugin
 * only weakly, so a plugin that is gone neither stays alive nor answers. Search and remove work on
 * the book at once. Saving a contact whose photo is a web address first fetches it on a detached
 * worker, then posts back to the run loop to fill and store the record.
 */
#include "PhoneGap/PGContacts.h"

#include "PhoneGap/DictionaryExtension.h"
#include "PhoneGap/PGContact.h"
#include "PhoneGap/PluginResult.h"
#include "core/views/VantoroViewController.h"
#include "platform/device/AddressBook.h"
#include "platform/io/Json.h"
#include "platform/runtime/Log.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/Threads.h"

#include <charconv>

using nlohmann::json;
using platform::device::AddressBook;
using platform::device::PersonController;

namespace {

constexpr const char* kFindCast = "navigator.contacts._findCallback";
constexpr const char* kContactCast = "navigator.contacts._contactCallback";
constexpr const char* kErrorCast = "navigator.contacts._errCallback";
// Answered when no person was created or chosen; remove also refuses it as an id.
constexpr int kNoPerson = -1;

// A record id sent as text or number; nothing for anything else.
std::optional<int> recordId(const json& value) {
    if (value.is_number_integer()) return value.get<int>();
    if (!value.is_string()) return std::nullopt;
    const auto text = value.get<std::string>();
    int id = 0;
    // The whole text must parse: "42" gives 42, while "42a" stops at 'a' so end falls short and
    // the result is nothing, and an empty text is a parse error.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return id;
}

json option(const Options& options, const char* key) {
    const auto& values = options.values();
    // Gives null when the options are no object or lack the key, so callers only test the type
    // they expect.
    return values.is_object() ? values.value(key, json()) : json();
}

bool allowsEditing(const Options& options) { return existsValue(options.values(), "true", "allowsEditing"); }

platform::ui::Rect screenFrame() {
    const auto master = PGPlugin::appViewController();
    // Without an app view controller the screens get a fixed 320x480 frame.
    return master ? master->view()->frame() : platform::ui::Rect{0, 0, 320, 480};
}

}  // namespace

void PGContacts::answerInt(const std::string& callbackId, int message) {
    writeJavascript(PluginResult::resultWithStatusMessageAsInt(PluginResultStatus::Ok, message)
                        .toSuccessCallbackString(callbackId));
}

void PGContacts::answerError(const std::string& callbackId, int code) {
    writeJavascript(PluginResult::resultWithStatusMessageAsIntCast(PluginResultStatus::Error, code, kErrorCast)
                        .toErrorCallbackString(callbackId));
}

bool PGContacts::present(const std::shared_ptr<platform::ui::ViewController>& screen) {
    const auto master = appViewController();
    if (!master) {
        VTLog("contacts: no master view to show the contact screen in");
        return false;
    }
    screen->view();
    master->presentModalViewController(screen, true);
    return true;
}

void PGContacts::dismissModalView() {
    if (const auto master = appViewController()) master->dismissModalViewController(true);
}

void PGContacts::presentEditor(platform::ui::ViewController& over, int personId, std::function<void()> onLeave) {
    const auto book = AddressBook::shared();
    const auto person = book->find(personId);
    // An id missing from the book shows nothing, and then onLeave never runs.
    if (!person) return;
    auto editor = std::make_shared<PersonController>(screenFrame(), book, *person, true);
    editor->view();
    editor->setLeaveAction(std::move(onLeave));
    over.presentModalViewController(editor, true);
}

void PGContacts::newContact(const Arguments& arguments, const Options&) {
    const std::string callbackId = arguments.at(0);
    // Held weakly so the open screen does not keep the plugin alive; a plugin gone by then sends
    // no answer.
    std::weak_ptr<PGPlugin> weakSelf = shared_from_this();
    auto screen = std::make_shared<NewContactsController>(
        screenFrame(), AddressBook::shared(), platform::device::Person{}, [weakSelf, callbackId](std::optional<int> id) {
            const auto self = std::static_pointer_cast<PGContacts>(weakSelf.lock());
            if (!self) return;
            self->dismissModalView();
            // Leaving without a saved person gives no id, which is answered as kNoPerson.
            self->answerInt(callbackId, id.value_or(kNoPerson));
        });
    screen->callbackId = callbackId;
    // When there is no view to present in, the page still gets an answer at once.
    if (!present(screen)) answerInt(callbackId, kNoPerson);
}

void PGContacts::displayContact(const Arguments& arguments, const Options& options) {
    const std::string callbackId = arguments.at(0);
    const auto id = recordId(json(arguments.at(1)));
    const auto person = id ? AddressBook::shared()->find(*id) : std::nullopt;
    if (!person) {
        // An unreadable or unknown id is answered through the error callback with kUnknownError.
        writeJavascript(PluginResult::resultWithStatusMessageAsInt(PluginResultStatus::Ok, kUnknownError)
                            .toErrorCallbackString(callbackId));
        return;
    }
    auto screen = std::make_shared<PersonController>(screenFrame(), AddressBook::shared(), *person, false);
    // A screen that cannot be shown sends no answer.
    if (!present(screen)) return;
    std::weak_ptr<PGPlugin> weakSelf = shared_from_this();
    screen->takeOverRightButton("Done", [weakSelf] {
        if (const auto self = std::static_pointer_cast<PGContacts>(weakSelf.lock())) self->dismissModalView();
    });
    // With allowsEditing the editor is stacked over the person screen at once; leaving it closes
    // only the editor, so the person screen stays until Done.
    if (!allowsEditing(options)) return;
    std::weak_ptr<PersonController> weakScreen = screen;
    presentEditor(*screen, *id, [weakScreen] {
        if (const auto shown = weakScreen.lock()) shown->dismissModalViewController(true);
    });
}

void PGContacts::chooseContact(const Arguments& arguments, const Options& options) {
    const std::string callbackId = arguments.at(0);
    std::weak_ptr<PGPlugin> weakSelf = shared_from_this();
    // The picker's delegate is built before the picker exists, so its closures share this slot and
    // read the picker weakly once it is filled, which also keeps the picker from owning itself
    // through its delegate.
    auto weakPicker = std::make_shared<std::weak_ptr<ContactsPicker>>();
    // The choice ends with the picker's selectedId, whoever ends it.
    const auto finish = [weakSelf, weakPicker] {
        const auto self = std::static_pointer_cast<PGContacts>(weakSelf.lock());
        const auto picker = weakPicker->lock();
        if (!self || !picker) return;
        // The answer goes out before the picker is dismissed.
        self->answerInt(picker->callbackId, picker->selectedId);
        self->dismissModalView();
    };
    // The delegate's second action is finish itself, so ending the picker without a choice answers
    // whatever selectedId holds.
    auto picker = std::make_shared<ContactsPicker>(
        screenFrame(), AddressBook::shared(),
        platform::device::PeoplePickerController::Delegate{
            [weakSelf, weakPicker, finish](int id) {
                const auto self = std::static_pointer_cast<PGContacts>(weakSelf.lock());
                const auto picker = weakPicker->lock();
                if (!self || !picker) return;
                // Stored so that finish, whether run now or after the editor, answers this choice.
                picker->selectedId = id;
                if (picker->allowsEditing) self->presentEditor(*picker, id, finish);
                else finish();
            },
            finish});
    *weakPicker = picker;
    picker->callbackId = callbackId;
    picker->allowsEditing = allowsEditing(options);
    if (!present(picker)) answerInt(callbackId, kNoPerson);
}

void PGContacts::search(const Arguments& arguments, const Options& options) {
    const auto findOptions = option(options, "findOptions");
    const auto filter = findOptions.is_object() ? findOptions.value("filter", json()) : json();
    const auto multipleValue = findOptions.is_object() ? findOptions.value("multiple", json()) : json();
    // Only a nonzero number or true selects multiple; a missing or other value keeps just the
    // first match.
    const bool multiple = multipleValue.is_number() ? multipleValue.get<double>() != 0
                                                    : multipleValue.is_boolean() && multipleValue.get<bool>();
    // With no fields the return fields are null, so each found contact carries its id alone.
    const auto returnFields = PGContact::calcReturnFields(option(options, "fields"));
    // A missing or non-text filter gives empty text, and then every person matches.
    const std::string text = filter.is_string() ? filter.get<std::string>() : "";
    PluginResult::JsonTexts found;
    for (const auto& person : AddressBook::shared()->people()) {
        const PGContact contact(person);
        if (!text.empty() && !contact.foundValue(text, returnFields)) continue;
        // Each match is sent as its own JSON text in the answered array.
        found.push_back(platform::Json::write(contact.toDictionary(returnFields)));
        if (!multiple) break;
    }
    writeJavascript(PluginResult::resultWithStatusMessageAsArrayCast(PluginResultStatus::Ok, std::move(found), kFindCast)
                        .toSuccessCallbackString(arguments.at(0)));
}

// A photo at a web address is fetched on a worker first; the record is filled and saved on the
// main thread once it is in (or failed, which keeps the old picture).
void PGContacts::save(const Arguments& arguments, const Options& options) {
    const std::string callbackId = arguments.at(0);
    auto given = option(options, "contact");
    // Only http and https photo addresses are fetched; any other contact is saved at once.
    const auto address = PGContact::photoToFetch(given);
    if (!address) {
        save(callbackId, given, std::nullopt);
        return;
    }
    // The contact is copied into the closure because the worker outlives this call.
    auto finish = [weak = weak_from_this(), callbackId, given](const std::optional<std::string>& photo) {
        if (const auto self = std::static_pointer_cast<PGContacts>(weak.lock())) self->save(callbackId, given, photo);
    };
    const bool started = platform::Threads::detach(
        [address = *address, finish] {
            auto photo = PGContact::fetchPhoto(address);
            // The fetched bytes are posted back so the record is filled and saved on the main
            // thread.
            platform::RunLoop::post([finish, photo = std::move(photo)] { finish(photo); });
        },
        "contact photo");
    if (!started) save(callbackId, given, std::nullopt);  // as a failed fetch: the old picture stays
}

void PGContacts::save(const std::string& callbackId, const json& given, const std::optional<std::string>& photo) {
    const auto book = AddressBook::shared();
    const auto id = given.is_object() ? recordId(given.value("id", json())) : std::nullopt;
    // An id missing from the book falls through to adding a new person: {"id":"7"} updates person
    // 7 when it exists, while {"id":"99"} with no person 99 adds one.
    const auto existing = id ? book->find(*id) : std::nullopt;
    PGContact contact(existing.value_or(platform::device::Person{}));
    // Merging as an update happens only for a person found in the book.
    if (!contact.setFromContactDict(given, existing.has_value(), photo)) {
        answerError(callbackId, kIoError);
        return;
    }
    std::optional<int> savedId;
    // update only reports success, so the id stays the existing one; add returns the new id or
    // nothing.
    if (existing) savedId = book->update(contact.record()) ? existing->id : std::optional<int>();
    else savedId = book->add(contact.record());
    // Read back from the book so the answer shows what was stored, in every default field.
    const auto saved = savedId ? book->find(*savedId) : std::nullopt;
    if (!saved) {
        answerError(callbackId, kIoError);
        return;
    }
    writeJavascript(PluginResult::resultWithStatusMessageAsDictionaryCast(
                        PluginResultStatus::Ok, PGContact(*saved).toDictionary(PGContact::defaultFields()), kContactCast)
                        .toSuccessCallbackString(callbackId));
}

void PGContacts::remove(const Arguments& arguments, const Options& options) {
    const std::string callbackId = arguments.at(0);
    auto given = option(options, "contact");
    const auto id = given.is_object() ? recordId(given.value("id", json())) : std::nullopt;
    // Refusing kNoPerson keeps the id answered for a cancelled creation or choice from being
    // removed.
    if (!id || *id == kNoPerson) {
        answerError(callbackId, kInvalidArgument);
        return;
    }
    const auto book = AddressBook::shared();
    // An unknown id gives kUnknownError, kept apart from a failed removal, which gives kIoError.
    if (!book->find(*id)) {
        answerError(callbackId, kUnknownError);
        return;
    }
    if (!book->remove(*id)) {
        answerError(callbackId, kIoError);
        return;
    }
    // The answer is the page's own contact with its id cleared, not a record read from the book.
    given["id"] = nullptr;
    writeJavascript(PluginResult::resultWithStatusMessageAsDictionaryCast(PluginResultStatus::Ok, given, kContactCast)
                        .toSuccessCallbackString(callbackId));
}
