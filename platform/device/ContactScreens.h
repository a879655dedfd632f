#pragma once

#include "platform/device/AddressBook.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Widgets.h"

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform::device {

// The address book's screens: a title bar with a button at either side over a content area.
// Each button runs one replaceable action, so whoever presents a screen can take its buttons
// over. The screens work on a shared address book and save what they change. Main thread.
class ContactScreen : public ui::ViewController {
public:
    using Action = std::function<void()>;

    // Null until the view is loaded; the left one is hidden while it has no title.
    std::shared_ptr<ui::Button> leftButton() const { return left_; }
    std::shared_ptr<ui::Button> rightButton() const { return right_; }
    void setLeftAction(Action action) { leftAction_ = std::move(action); }
    void setRightAction(Action action) { rightAction_ = std::move(action); }
    // Shows the right button with the title, running the action; once the view is loaded.
    void takeOverRightButton(const std::string& title, Action action);

    void loadView() override;

protected:
    ContactScreen(ui::Rect frame, std::string title, std::shared_ptr<AddressBook> book);

    virtual void loadContent(ui::View& root, ui::Rect area) = 0;
    void setButtonTitles(const std::string& left, const std::string& right);
    AddressBook& book() const { return *book_; }

private:
    ui::Rect frame_;
    std::string title_;
    std::shared_ptr<AddressBook> book_;
    std::shared_ptr<ui::Button> left_;
    std::shared_ptr<ui::Button> right_;
    Action leftAction_;
    Action rightAction_;
};

// The fields of a person that the screens edit: names, one phone, one e-mail, one address.
class PersonForm {
public:
    enum Field { First, Last, Phone, Email, Street, City, State, Zip, Country, kFieldCount };

    // Adds a caption and a text field per value to the area's top.
    void build(ui::View& root, ui::Rect area);
    void setHidden(bool hidden);
    void fill(const Person& person);
    // Writes the fields into the person's names and first phone, e-mail and address (kept
    // when present, else made with the labels main, work and work); empty values are dropped.
    void apply(Person& person) const;
    std::shared_ptr<ui::TextField> field(Field which) const { return fields_[which]; }

private:
    std::array<std::shared_ptr<ui::TextField>, kFieldCount> fields_;
    std::array<std::shared_ptr<ui::Label>, kFieldCount> captions_;
};

// A new person: "Cancel" on the left, "Done" on the right. Done adds the person to the book
// (which saves it); the delegate then hears the new id, or nothing after Cancel (or a failed save).
class NewPersonController : public ContactScreen {
public:
    using Completion = std::function<void(std::optional<int> newPersonId)>;

    NewPersonController(ui::Rect frame, std::shared_ptr<AddressBook> book, Person person, Completion completion);
    const PersonForm& form() const { return form_; }

protected:
    void loadContent(ui::View& root, ui::Rect area) override;

private:
    void done();

    Person person_;
    Completion completion_;
    PersonForm form_;
};

// One person: their values as rows; a tapped phone or e-mail opens "tel:" or "mailto:" through
// the launcher. With editing allowed the right button is "Edit", which turns the rows into the
// form with "Cancel" and "Done"; Done saves the changes to the book. With a leave action, a
// "Back" button on the left runs it while the screen is not editing.
class PersonController : public ContactScreen {
public:
    PersonController(ui::Rect frame, std::shared_ptr<AddressBook> book, Person person, bool allowsEditing);

    bool isEditing() const { return editing_; }
    void setEditing(bool editing);
    void setLeaveAction(Action action);
    // Saves the form to the book and leaves edit mode; false when the book could not be saved.
    bool commitEdits();
    const PersonForm& form() const { return form_; }
    std::shared_ptr<ui::TableView> table() const { return table_; }

protected:
    void loadContent(ui::View& root, ui::Rect area) override;

private:
    struct Row {
        std::string text;
        std::string address;  // what a tap opens; empty for none
    };
    void showRows();

    Person person_;
    bool allowsEditing_;
    bool editing_ = false;
    Action leaveAction_;
    PersonForm form_;
    std::shared_ptr<ui::TableView> table_;
    std::vector<Row> rows_;
};

// Every person of the book by name, and "Cancel" on the right. A picked row ends the choice.
class PeoplePickerController : public ContactScreen {
public:
    struct Delegate {
        std::function<void(int personId)> didPick;
        std::function<void()> didCancel;
    };

    PeoplePickerController(ui::Rect frame, std::shared_ptr<AddressBook> book, Delegate delegate);
    std::shared_ptr<ui::TableView> table() const { return table_; }

protected:
    void loadContent(ui::View& root, ui::Rect area) override;

private:
    Delegate delegate_;
    std::vector<int> ids_;
    std::shared_ptr<ui::TableView> table_;
};

}  // namespace platform::device
