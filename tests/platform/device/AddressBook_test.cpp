#include "platform/device/AddressBook.h"

#include "platform/io/Files.h"
#include "testkit/TempDocuments.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;
using platform::device::AddressBook;
using platform::device::Person;

namespace {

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
    fs::path file = AddressBook::defaultFile();
};

TEST_F(AddressBookTest, KeepsPeopleAcrossOpeningsUnderTheDataRoot) {
    EXPECT_EQ(file, documents.root() / "AddressBook" / "contacts.json");
    AddressBook book(file);
    const int id = book.add(alice());
    ASSERT_TRUE(book.save());

    AddressBook reopened(file);
    const auto found = reopened.find(id);
    ASSERT_TRUE(found);
    Person expected = alice();
    expected.id = id;
    EXPECT_EQ(*found, expected);
    EXPECT_EQ(found->compositeName(), "Alice O'Hara \\ \"x\"\r\nnext");
}

TEST_F(AddressBookTest, NeverGivesAnIdTwiceEvenAfterRemovalAndReopening) {
    AddressBook book(file);
    const int first = book.add(alice());
    const int second = book.add(alice());
    EXPECT_NE(first, second);
    ASSERT_TRUE(book.remove(second));
    ASSERT_TRUE(book.save());
    AddressBook reopened(file);
    const int third = reopened.add(alice());
    EXPECT_NE(third, first);
    EXPECT_NE(third, second);
    EXPECT_FALSE(reopened.remove(second));
}

TEST_F(AddressBookTest, CompositeNameLeavesOutAMissingPart) {
    Person person;
    person.first = "Cher";
    EXPECT_EQ(person.compositeName(), "Cher");
    person = {};
    person.last = "Smith";
    EXPECT_EQ(person.compositeName(), "Smith");
}

TEST_F(AddressBookTest, SetsADamagedFileAsideAndNeverLosesIt) {
    for (const std::string damaged : {"{ not json", R"({"people": [{"id": "one"}], "nextId": 2})", "[1,2]"}) {
        SCOPED_TRACE(damaged);
        fs::create_directories(file.parent_path());
        ASSERT_TRUE(platform::Files::writeAtomic(file, damaged));
        AddressBook book(file);
        EXPECT_TRUE(book.people().empty());
        book.add(alice());
        ASSERT_TRUE(book.save());
        // Every damaged file so far is still there, each under a name of its own.
        std::vector<std::string> aside;
        for (const auto& entry : fs::directory_iterator(file.parent_path())) {
            if (entry.path().filename() != "contacts.json") aside.push_back(*platform::Files::readFile(entry.path()));
        }
        EXPECT_NE(std::ranges::find(aside, damaged), aside.end());
        fs::remove(file);
    }
}

TEST_F(AddressBookTest, AFileThatCannotBeReadIsNeverOverwritten) {
    fs::create_directories(file);  // a folder where the file should be
    AddressBook book(file);
    book.add(alice());
    EXPECT_FALSE(book.save());
    EXPECT_TRUE(fs::is_directory(file));
}

}  // namespace
