/*
 * Builds the contact screens on top of an AddressBook. A ContactScreen base provides a navigation
 * bar whose two buttons run replaceable actions, and a PersonForm of text fields copies a Person
 * in and out. NewPersonController fills the form from a template person and adds the result.
 * PersonController shows a person as a table of tappable rows and switches to the form for
 * editing, saving through update. PeoplePickerController lists everyone in the book and reports
 * the picked id, or a cancel, to its delegate.
 */
#include "platform/device/ContactScreens.h"

#include "platform/io/Http.h"
#include "platform/runtime/Log.h"
#include "platform/ui/Launcher.h"
#include "platform/ui/NavigationBar.h"

#include <algorithm>

using namespace platform::ui;

namespace platform::device {
namespace {

constexpr double kRowHeight = 36;
constexpr double kCaptionWidth = 90;
constexpr double kMargin = 8;
constexpr Color kBlue{0, 0.45, 1, 1};

// The captions are indexed like the fields, and fill writes its values in this same order.
constexpr std::array<const char*, PersonForm::kFieldCount> kCaptions{
    "First", "Last", "Phone", "E-mail", "Street", "City", "State", "ZIP", "Country"};

// A phone number as a "tel:" address: only what can be dialled, so no text reaches the handler.
std::string telAddress(const std::string& number) {
    std::string dialled;
    // For example, "+1 (555) 010-2" becomes "tel:+15550102". A number with no dialable characters
    // gives an empty address, so its row is not tappable.
    std::ranges::copy_if(number, std::back_inserter(dialled), [](char c) {
        return (c >= '0' && c <= '9') || c == '+' || c == '*' || c == '#';
    });
    return dialled.empty() ? "" : "tel:" + dialled;
}

std::string mailtoAddress(const std::string& email) {
    // Percent-encoding keeps characters of the address from changing the meaning of the mailto
    // URI.
    return email.empty() ? "" : "mailto:" + Http::percentEncode(email);
}

std::string addressLine(const PostalAddress& address) {
    std::string line;
    // Empty parts are skipped, so a street and city alone become "street, city".
    for (const auto* part : {&address.street, &address.city, &address.state, &address.zip, &address.country}) {
        if (part->empty()) continue;
        if (!line.empty()) line += ", ";
        line += *part;
    }
    return line;
}

// The first value, made with the label when the person has none; dropped again when emptied.
template <class Value>
void setFirst(std::vector<Value>& values, const std::string& label, const std::function<void(Value&)>& write,
              bool empty) {
    if (empty) {
        // Only the first entry is dropped; any further entries stay.
        if (!values.empty()) values.erase(values.begin());
        return;
    }
    if (values.empty()) {
        values.emplace_back();
        // The label is set only on a newly made entry. An existing entry keeps its label.
        values.back().label = label;
    }
    write(values.front());
}

}  // namespace

// ---- ContactScreen ----

ContactScreen::ContactScreen(Rect frame, std::string title, std::shared_ptr<AddressBook> book)
    : frame_(frame), title_(std::move(title)), book_(std::move(book)) {}

void ContactScreen::loadView() {
    auto root = View::create(frame_);
    root->setBackgroundColor(kWhite);
    setView(root);

    auto bar = makeNavigationBar(frame_.width, title_);
    root->addSubview(bar);

    // Buttons are a quarter of the width, capped at 90: a 320-wide screen gets 80.
    const double buttonWidth = std::min(90.0, frame_.width / 4);
    left_ = Button::create({0, 0, buttonWidth, kNavigationBarHeight});
    right_ = Button::create({frame_.width - buttonWidth, 0, buttonWidth, kNavigationBarHeight});
    // A weak pointer keeps the buttons' actions from holding the controller alive.
    std::weak_ptr<ViewController> weakSelf = weak_from_this();
    for (auto* button : {&left_, &right_}) {
        const bool isLeft = button == &left_;
        (*button)->setTitleColor(kBlue);
        (*button)->addAction(ControlEvent::TouchUpInside, [weakSelf, isLeft] {
            auto self = std::static_pointer_cast<ContactScreen>(weakSelf.lock());
            if (!self) return;
            // A copy: the action may replace itself.
            const Action action = isLeft ? self->leftAction_ : self->rightAction_;
            if (action) action();
        });
        bar->addSubview(*button);
    }
    // The content gets the area below the bar.
    loadContent(*root, {0, kNavigationBarHeight, frame_.width, frame_.height - kNavigationBarHeight});
}

void ContactScreen::takeOverRightButton(const std::string& title, Action action) {
    right_->setTitle(title);
    // This shows the button even when setButtonTitles had hidden it.
    right_->setHidden(false);
    setRightAction(std::move(action));
}

void ContactScreen::setButtonTitles(const std::string& left, const std::string& right) {
    left_->setTitle(left);
    // An empty title hides the button.
    left_->setHidden(left.empty());
    right_->setTitle(right);
    right_->setHidden(right.empty());
}

// ---- PersonForm ----

void PersonForm::build(View& root, Rect area) {
    for (int i = 0; i < kFieldCount; ++i) {
        // Rows are stacked 36 apart, starting one margin down. The controls are 4 shorter than a
        // row, leaving a gap between them.
        const double y = area.y + kMargin + i * kRowHeight;
        captions_[i] = Label::create({area.x + kMargin, y, kCaptionWidth, kRowHeight - 4});
        captions_[i]->setText(kCaptions[i]);
        root.addSubview(captions_[i]);
        fields_[i] = TextField::create(
            {area.x + kMargin + kCaptionWidth, y, area.width - kCaptionWidth - 2 * kMargin, kRowHeight - 4});
        fields_[i]->setPlaceholder(kCaptions[i]);
        root.addSubview(fields_[i]);
    }
}

void PersonForm::setHidden(bool hidden) {
    for (int i = 0; i < kFieldCount; ++i) {
        fields_[i]->setHidden(hidden);
        captions_[i]->setHidden(hidden);
    }
}

void PersonForm::fill(const Person& person) {
    // Only the first phone, e-mail and address appear, and apply touches only those.
    const PostalAddress address = person.addresses.empty() ? PostalAddress{} : person.addresses.front();
    const std::array<std::string, kFieldCount> values{
        person.first,   person.last,  person.phones.empty() ? "" : person.phones.front().value,
        person.emails.empty() ? "" : person.emails.front().value,
        address.street, address.city, address.state,
        address.zip,    address.country};
    for (int i = 0; i < kFieldCount; ++i) fields_[i]->setText(values[i]);
}

void PersonForm::apply(Person& person) const {
    const auto text = [this](Field which) { return fields_[which]->text(); };
    person.first = text(First);
    person.last = text(Last);
    setFirst<LabelledValue>(person.phones, "main", [&](LabelledValue& phone) { phone.value = text(Phone); },
                            text(Phone).empty());
    setFirst<LabelledValue>(person.emails, "work", [&](LabelledValue& email) { email.value = text(Email); },
                            text(Email).empty());
    PostalAddress typed{"", text(Street), text(City), text(State), text(Zip), text(Country)};
    setFirst<PostalAddress>(person.addresses, "work",
                            [&](PostalAddress& address) {
                                // The typed address has no label, so the existing entry's label is
                                // carried over.
                                typed.label = address.label;
                                address = typed;
                            },
                            addressLine(typed).empty());
}

// ---- NewPersonController ----

NewPersonController::NewPersonController(Rect frame, std::shared_ptr<AddressBook> book, Person person,
                                         Completion completion)
    : ContactScreen(frame, "New Contact", std::move(book)), person_(std::move(person)), completion_(std::move(completion)) {}

void NewPersonController::loadContent(View& root, Rect area) {
    setButtonTitles("Cancel", "Done");
    form_.build(root, area);
    form_.fill(person_);
    setLeftAction([this] { completion_(std::nullopt); });
    setRightAction([this] { done(); });
}

void NewPersonController::done() {
    // The form is applied to a copy, so person_ stays as the template.
    Person person = person_;
    form_.apply(person);
    const auto id = book().add(std::move(person));
    if (!id) VTLog("new person: the address book could not be saved");
    // A failed save reports nothing, just as Cancel does.
    completion_(id);
}

// ---- PersonController ----

PersonController::PersonController(Rect frame, std::shared_ptr<AddressBook> book, Person person, bool allowsEditing)
    : ContactScreen(frame, "Info", std::move(book)), person_(std::move(person)), allowsEditing_(allowsEditing) {}

void PersonController::loadContent(View& root, Rect area) {
    table_ = TableView::create(area);
    table_->setRowHeight(kRowHeight);
    // Row indexes match rows_ as built by showRows. The name row has no address, so tapping it
    // does nothing.
    table_->onSelect = [weakSelf = weak_from_this()](TableView&, int row) {
        auto self = std::static_pointer_cast<PersonController>(weakSelf.lock());
        if (!self) return;
        const std::string& address = self->rows_[static_cast<std::size_t>(row)].address;
        if (!address.empty()) Launcher::open(address);
    };
    root.addSubview(table_);
    form_.build(root, area);
    // Left cancels an edit, or leaves when not editing.
    setLeftAction([this] {
        if (editing_) setEditing(false);
        else if (leaveAction_) leaveAction_();
    });
    setRightAction([this] {
        if (!editing_) setEditing(true);
        else commitEdits();
    });
    // The screen opens in display mode.
    setEditing(false);
}

void PersonController::setEditing(bool editing) {
    // Editing is never entered when it is not allowed.
    editing_ = editing && allowsEditing_;
    if (editing_) form_.fill(person_);
    else showRows();
    form_.setHidden(!editing_);
    table_->setHidden(editing_);
    // While editing the buttons read Cancel and Done. Otherwise Back appears only with a leave
    // action and Edit only when editing is allowed; an empty title hides its button.
    setButtonTitles(editing_ ? "Cancel" : (leaveAction_ ? "Back" : ""), editing_ ? "Done" : (allowsEditing_ ? "Edit" : ""));
}

void PersonController::setLeaveAction(Action action) {
    leaveAction_ = std::move(action);
    // Once the view is loaded, this refreshes the button titles without changing the mode.
    if (table_) setEditing(editing_);
}

bool PersonController::commitEdits() {
    // The book's own copy: what others changed while the screen was open stays.
    Person edited = book().find(person_.id).value_or(person_);
    form_.apply(edited);
    // If the person was removed meanwhile, the local copy is used and update fails, leaving
    // person_ unchanged.
    const bool saved = book().update(edited);
    if (saved) person_ = std::move(edited);
    else VTLog("person: the changes could not be saved");
    // Editing ends either way. After a failure the typed edits are discarded and the stored person
    // is shown again.
    setEditing(false);
    return saved;
}

void PersonController::showRows() {
    // rows_ runs parallel to the table, with the name first.
    rows_ = {{person_.compositeName(), ""}};
    for (const auto& phone : person_.phones) rows_.push_back({phone.label + ": " + phone.value, telAddress(phone.value)});
    for (const auto& email : person_.emails) rows_.push_back({email.label + ": " + email.value, mailtoAddress(email.value)});
    // Addresses get no link, so tapping one does nothing.
    for (const auto& address : person_.addresses) rows_.push_back({address.label + ": " + addressLine(address), ""});
    std::vector<std::string> texts;
    for (const auto& row : rows_) texts.push_back(row.text);
    table_->setRows(TableView::plainRows(texts));
}

// ---- PeoplePickerController ----

PeoplePickerController::PeoplePickerController(Rect frame, std::shared_ptr<AddressBook> book, Delegate delegate)
    : ContactScreen(frame, "All Contacts", std::move(book)), delegate_(std::move(delegate)) {}

void PeoplePickerController::loadContent(View& root, Rect area) {
    setButtonTitles("", "Cancel");
    setRightAction([this] { delegate_.didCancel(); });
    table_ = TableView::create(area);
    std::vector<std::string> names;
    // ids_ runs parallel to the rows and is taken once when the view loads, so later changes to
    // the book are not shown.
    for (const auto& person : book().people()) {
        ids_.push_back(person.id);
        names.push_back(person.compositeName());
    }
    table_->setRows(TableView::plainRows(names));
    table_->onSelect = [weakSelf = weak_from_this()](TableView&, int row) {
        auto self = std::static_pointer_cast<PeoplePickerController>(weakSelf.lock());
        // The selected row indexes ids_ to give the picked person's id.
        if (self) self->delegate_.didPick(self->ids_[static_cast<std::size_t>(row)]);
    };
    root.addSubview(table_);
}

}  // namespace platform::device
