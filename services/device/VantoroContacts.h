#pragma once

#include "core/bridge/VantoroCommand.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform::device {
class AddressBook;
class ContactScreen;
}  // namespace platform::device

// Publishes the address book to the page as `Vantoro.people` and lets the page add, edit, choose
// and remove contacts through the address book's screens, presented by the master view
// controller. Answers with "vantoro.contacts.*" events. Main thread.
class VantoroContacts : public VantoroCommand, public std::enable_shared_from_this<VantoroContacts> {
public:
    // Script commands.
    void getContacts(const Arguments& arguments, const Options& options);
    // first, last, street, city, state, zip, country, phone, e-mail: all nine or none are used.
    void addContact(const Arguments& arguments, const Options& options);
    void editContact(const Arguments& arguments, const Options& options);  // record id
    void chooseContact(const Arguments& arguments, const Options& options);
    void removeContact(const Arguments& arguments, const Options& options);  // record id

    // "Vantoro.people = [...];" for the address book (empty where this application may not see it).
    std::string peopleScript(const platform::device::AddressBook& book) const;

private:
    bool busyAnswered();
    // False (the page told the work was cancelled) when there is no screen to show it on.
    bool present(const std::shared_ptr<platform::device::ContactScreen>& screen, const char* event);
    void dismiss();
    // What ends an add or a choice: the screen goes, then the people list and the event with the
    // person's id, or the cancelled event without one.
    std::function<void(std::optional<int>)> screenFinisher(const char* event,
                                                           std::shared_ptr<platform::device::AddressBook> book);
    void finishEdit(bool done);
    void inject(const std::string& script);
    void injectPeople(const platform::device::AddressBook& book);
    bool mayListPeople() const;

    bool busy = false;
    bool bEditing = false;
    int editID = 0;
    std::shared_ptr<platform::device::ContactScreen> screen_;
};
