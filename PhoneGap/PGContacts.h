#pragma once

#include "PhoneGap/PGPlugin.h"
#include "platform/device/ContactScreens.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>

// The people picker of chooseContact, with what it was asked and whom it chose.
class ContactsPicker : public platform::device::PeoplePickerController {
public:
    using PeoplePickerController::PeoplePickerController;
    bool allowsEditing = false;
    std::string callbackId;
    int selectedId = -1;
};

// The new-person screen of newContact, with its callback.
class NewContactsController : public platform::device::NewPersonController {
public:
    using NewPersonController::NewPersonController;
    std::string callbackId;
};

// The page's contacts: search, save and remove in the container's address book (through
// PGContact) and its screens for a new person, one person and a choice of people, presented on
// the master view controller. Main thread.
class PGContacts : public PGPlugin {
public:
    static constexpr const char* kServiceName = "com.phonegap.contacts";

    // The W3C contact error codes of the error callbacks.
    enum ErrorCode : int { kUnknownError = 0, kInvalidArgument = 1, kIoError = 4 };

    // Every action takes the callback id first.
    void newContact(const Arguments& arguments, const Options& options);
    // Then the record id; option "allowsEditing" ("true", any case).
    void displayContact(const Arguments& arguments, const Options& options);
    void chooseContact(const Arguments& arguments, const Options& options);
    // Options "fields" and "findOptions" ("filter", "multiple").
    void search(const Arguments& arguments, const Options& options);
    void save(const Arguments& arguments, const Options& options);    // option "contact"
    void remove(const Arguments& arguments, const Options& options);  // option "contact" with its "id"

    // Dismisses the master view controller's screen; no answer.
    void dismissModalView();

private:
    void answerInt(const std::string& callbackId, int message);
    void answerError(const std::string& callbackId, int code);
    // Fills and saves the record once its photo (if any) was fetched.
    void save(const std::string& callbackId, const nlohmann::json& given, const std::optional<std::string>& photo);
    bool present(const std::shared_ptr<platform::ui::ViewController>& screen);
    // An editable person screen over the given one; leaving it runs the action.
    void presentEditor(platform::ui::ViewController& over, int personId, std::function<void()> onLeave);
};

