/*
 * Checks AddressBook, which keeps Person records in a JSON file under the data root. add returns a
 * new id, find, update and remove act on that id, and a fresh AddressBook on the same file reads
 * everything back. Person ids are never reused, and neither are entry ids within a property. A
 * failed save leaves memory and file unchanged, a damaged file is set aside while the book starts
 * empty, and a path that cannot be read is never overwritten.
 */
#include "platform/device/AddressBook.h"

#include "platform/io/Files.h"
#include "testkit/FileSizeLimit.h"
#include "testkit/TempDocuments.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;
using platform::device::AddressBook;
using platform::device::Person;

namespace {

// The last name mixes quotes, a backslash and CR LF, so a round trip through the file shows any
// loss in escaping.
Person alice() {
    Person person;
    person.first = "Alice";
    person.last = "O'Hara \\ \"x\"\r\nnext";
    person.phones = {{"main", "+1 555 0100"}};
    person.emails = {{"work", "alice@example.com"}};
    person.addresses = {{"work", "1 Main St", "Springfield", "IL", "62701", "USA"}};
    return person;
}

class AddressBookTest : public ::testing::Test {
protected:
    testkit::TempDocuments documents;
    // Built after documents, so defaultFile already resolves under the temporary data root.
    fs::path file = AddressBook::defaultFile();
};

TEST_F(AddressBookTest, KeepsPeopleAcrossOpeningsUnderTheDataRoot) {
    EXPECT_EQ(file, documents.root() / "AddressBook" / "contacts.json");
    AddressBook book(file);
    const auto id = book.add(alice());
    ASSERT_TRUE(id);

    AddressBook reopened(file);
    const auto found = reopened.find(*id);
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, book.find(*id));
    EXPECT_EQ(found->first, "Alice");
    EXPECT_EQ(found->compositeName(), "Alice O'Hara \\ \"x\"\r\nnext");
}

// Reopening must keep the next id past every id handed out, including the removed one. Removing
// that id again then fails.
TEST_F(AddressBookTest, NeverGivesAnIdTwiceEvenAfterRemovalAndReopening) {
    AddressBook book(file);
    const int first = *book.add(alice());
    const int second = *book.add(alice());
    EXPECT_NE(first, second);
    ASSERT_TRUE(book.remove(second));
    AddressBook reopened(file);
    const int third = *reopened.add(alice());
    EXPECT_NE(third, first);
    EXPECT_NE(third, second);
    EXPECT_FALSE(reopened.remove(second));
}

// Present name parts are joined with single spaces. The organization stands in only when there are
// no name parts, so "Smith" is kept over "Acme".
TEST_F(AddressBookTest, CompositeNameLeavesOutAMissingPart) {
    Person person;
    person.first = "Cher";
    EXPECT_EQ(person.compositeName(), "Cher");
    person = {};
    person.last = "Smith";
    EXPECT_EQ(person.compositeName(), "Smith");
    person.organization = "Acme";
    EXPECT_EQ(person.compositeName(), "Smith");
    person = {};
    person.organization = "Acme";
    EXPECT_EQ(person.compositeName(), "Acme");
    person.prefix = "Dr.";
    person.first = "Ann";
    person.middle = "B.";
    person.last = "Cole";
    person.suffix = "Jr.";
    EXPECT_EQ(person.compositeName(), "Dr. Ann B. Cole Jr.");
}

// The earlier form has no entry ids, so entries are numbered 0, 1 in their order and absent
// properties read as empty. The stored nextId of 8 is used by the next add. A single file in the
// folder shows the old file was not set aside as damaged.
TEST_F(AddressBookTest, AFileOfTheEarlierFormReadsAsBeforeWithEntriesNumberedInOrder) {
    fs::create_directories(file.parent_path());
    ASSERT_TRUE(platform::Files::writeAtomic(file, R"({"nextId": 8, "people": [
        {"id": 7, "first": "Old", "last": "Form",
         "phones": [{"label": "main", "value": "1"}, {"label": "work", "value": "2"}],
         "emails": [{"label": "work", "value": "o@example.com"}],
         "addresses": [{"label": "work", "street": "S", "city": "C", "state": "", "zip": "", "country": ""}]}]})"));
    AddressBook book(file);
    const auto old = book.find(7);
    ASSERT_TRUE(old);
    EXPECT_EQ(old->first, "Old");
    EXPECT_EQ(old->phones, (std::vector<platform::device::LabelledValue>{{"main", "1", 0}, {"work", "2", 1}}));
    EXPECT_EQ(old->emails.at(0).id, 0);
    EXPECT_EQ(old->addresses.at(0).city, "C");
    EXPECT_EQ(old->addresses.at(0).id, 0);
    EXPECT_TRUE(old->urls.empty());
    EXPECT_FALSE(old->birthday);
    EXPECT_EQ(*book.add(alice()), 8);
    // Nothing was set aside as damaged.
    EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);
}

TEST_F(AddressBookTest, EveryFieldReadsBackWhole) {
    Person full = alice();
    full.middle = "B.";
    full.prefix = "Dr.";
    full.suffix = "Jr.";
    full.nickname = "Al";
    full.organization = "Acme";
    full.jobTitle = "Chief";
    full.department = "R&D";
    full.birthday = 946'684'800'000.0;
    full.note = "line one\nline two";
    full.image = std::string{'\xff', '\xd8', '\0', 'b', '\x01'};
    full.urls = {{"homepage", "https://example.com/al"}};
    full.ims = {{"other", "al99", "jabber"}};
    AddressBook book(file);
    const auto id = book.add(full);
    ASSERT_TRUE(id);
    const auto found = AddressBook(file).find(*id);
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, book.find(*id));
    EXPECT_EQ(found->image, full.image);
    EXPECT_EQ(found->birthday, full.birthday);
    EXPECT_EQ(found->ims.at(0).service, "jabber");
    EXPECT_EQ(found->urls.at(0).id, 0);
    EXPECT_EQ(found->department, "R&D");
}

// After phone 1 is removed and a phone is added, the new entry gets 2 rather than the freed 1,
// while the edited phone keeps 0. Each property counts on its own, so the email stays 0.
TEST_F(AddressBookTest, EntryIdsStayAcrossEditsAndAreNeverReusedWithinTheirProperty) {
    AddressBook book(file);
    Person person = alice();
    person.phones.push_back({"mobile", "2"});
    const int id = *book.add(person);
    Person stored = *book.find(id);
    EXPECT_EQ(stored.phones.at(0).id, 0);
    EXPECT_EQ(stored.phones.at(1).id, 1);
    stored.phones.pop_back();
    stored.phones.at(0).value = "edited";
    stored.phones.push_back({"home", "3"});
    ASSERT_TRUE(book.update(stored));
    const auto reread = AddressBook(file).find(id);
    EXPECT_EQ(reread->phones, (std::vector<platform::device::LabelledValue>{{"main", "edited", 0}, {"home", "3", 2}}));
    EXPECT_EQ(reread->emails.at(0).id, 0);
}

// A 4-byte limit makes every save fail, so update, remove and add all report failure. The book and
// file stay as they were, and the next add gets id + 1, so the failed add used up no id.
TEST_F(AddressBookTest, AFailedSaveLeavesTheBookAndTheFileAsTheyWere) {
    AddressBook book(file);
    const int id = *book.add(alice());
    const auto before = platform::Files::readFile(file);
    Person changed = *book.find(id);
    changed.first = "Changed";
    bool updated = true;
    bool removed = true;
    std::optional<int> added;
    {
        testkit::FileSizeLimit full(4);
        updated = book.update(changed);
        removed = book.remove(id);
        added = book.add(alice());
    }
    EXPECT_FALSE(updated);
    EXPECT_FALSE(removed);
    EXPECT_FALSE(added);
    EXPECT_EQ(book.people().size(), 1u);
    EXPECT_EQ(book.find(id)->first, "Alice");
    EXPECT_EQ(platform::Files::readFile(file), before);
    EXPECT_EQ(*book.add(alice()), id + 1);
}

// Both shared() calls give the same book, so adds through either get distinct ids, and a removal
// through one reaches the file.
TEST_F(AddressBookTest, OneSharedBookPerDataRootSoNoChangeIsLost) {
    const auto first = AddressBook::shared();
    const auto second = AddressBook::shared();
    EXPECT_EQ(first, second);
    const int kept = *first->add(alice());
    const int other = *second->add(alice());
    EXPECT_NE(kept, other);
    ASSERT_TRUE(first->remove(other));
    EXPECT_EQ(AddressBook(file).people().size(), 1u);
}

// Only contacts.json is removed after each case, so the set-aside copies accumulate. The current
// damaged text must still be found among them.
TEST_F(AddressBookTest, SetsADamagedFileAsideAndNeverLosesIt) {
    for (const std::string damaged : {"{ not json", R"({"people": [{"id": "one"}], "nextId": 2})", "[1,2]"}) {
        SCOPED_TRACE(damaged);
        fs::create_directories(file.parent_path());
        ASSERT_TRUE(platform::Files::writeAtomic(file, damaged));
        AddressBook book(file);
        EXPECT_TRUE(book.people().empty());
        ASSERT_TRUE(book.add(alice()));
        // Every damaged file so far is still there, each under a name of its own.
        std::vector<std::string> aside;
        for (const auto& entry : fs::directory_iterator(file.parent_path())) {
            if (entry.path().filename() != "contacts.json") aside.push_back(*platform::Files::readFile(entry.path()));
        }
        EXPECT_NE(std::ranges::find(aside, damaged), aside.end());
        fs::remove(file);
    }
}

// With a folder at the file's path, add fails and the folder is left as it was.
TEST_F(AddressBookTest, AFileThatCannotBeReadIsNeverOverwritten) {
    fs::create_directories(file);  // a folder where the file should be
    AddressBook book(file);
    EXPECT_FALSE(book.add(alice()));
    EXPECT_TRUE(book.people().empty());
    EXPECT_TRUE(fs::is_directory(file));
}

}  // namespace
