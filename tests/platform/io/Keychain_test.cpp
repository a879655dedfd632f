#include "KeychainItems.h"
#include "platform/io/Keychain.h"

#include "platform/io/Files.h"
#include "testkit/TempDocuments.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using platform::Keychain;

mode_t permissionsOf(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 0777;
}

class KeychainBackends : public ::testing::TestWithParam<Keychain::Backend> {
protected:
    void SetUp() override { Keychain::useBackend(GetParam()); }

    testkit::TempDocuments documents;
};

TEST_P(KeychainBackends, KeepsItemsApartByServiceAndAccountUntilRemoved) {
    expectItemsKeptApartUntilRemoved();
}

INSTANTIATE_TEST_SUITE_P(FileAndMemory, KeychainBackends,
                         ::testing::Values(Keychain::Backend::File, Keychain::Backend::Memory));

class KeychainFile : public ::testing::Test {
protected:
    void SetUp() override { Keychain::useBackend(Keychain::Backend::File); }

    testkit::TempDocuments documents;
};

TEST_F(KeychainFile, OnlyItsOwnerCanReadTheFileOrEnterItsFolder) {
    ASSERT_TRUE(Keychain::store("tolbin", "pushPass", "pw"));
    EXPECT_EQ(Keychain::file().parent_path(), documents.root() / "Keychain");
    EXPECT_EQ(permissionsOf(Keychain::file()), 0600u);
    EXPECT_EQ(permissionsOf(Keychain::file().parent_path()), 0700u);
    // A later write keeps it so.
    ASSERT_TRUE(Keychain::store("tolbin", "other", "x"));
    EXPECT_EQ(permissionsOf(Keychain::file()), 0600u);
}

TEST_F(KeychainFile, ItemsOutliveTheProcessesMemoryAndADamagedFileIsSetAside) {
    ASSERT_TRUE(Keychain::store("tolbin", "pushPass", "pw"));
    Keychain::useBackend(Keychain::Backend::File);  // as a new start reads it again
    EXPECT_EQ(Keychain::find("tolbin", "pushPass"), "pw");

    ASSERT_TRUE(platform::Files::writeAtomic(Keychain::file(), "{ damaged"));
    EXPECT_FALSE(Keychain::find("tolbin", "pushPass"));
    ASSERT_TRUE(Keychain::store("tolbin", "pushPass", "again"));
    EXPECT_EQ(Keychain::find("tolbin", "pushPass"), "again");
}

}  // namespace
