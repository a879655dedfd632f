#pragma once

#include "platform/io/Keychain.h"

#include <gtest/gtest.h>

// What every backend of the keychain keeps: items found by service and account, replaced by a
// new store, gone after a remove, whatever their secrets hold.
inline void expectItemsKeptApartUntilRemoved() {
    using platform::Keychain;
    EXPECT_FALSE(Keychain::find("tolbin", "pushPass"));
    ASSERT_TRUE(Keychain::store("tolbin", "pushPass", "s3cret \"quoted\"\n"));
    ASSERT_TRUE(Keychain::store("other", "pushPass", "elsewhere"));
    ASSERT_TRUE(Keychain::store("tolbin", "pushPass", "replaced \"quoted\"\n"));

    EXPECT_EQ(Keychain::find("tolbin", "pushPass"), "replaced \"quoted\"\n");
    EXPECT_EQ(Keychain::find("other", "pushPass"), "elsewhere");
    EXPECT_FALSE(Keychain::find("tolbin", "other"));

    ASSERT_TRUE(Keychain::remove("tolbin", "pushPass"));
    EXPECT_FALSE(Keychain::find("tolbin", "pushPass"));
    EXPECT_EQ(Keychain::find("other", "pushPass"), "elsewhere");
    EXPECT_TRUE(Keychain::remove("tolbin", "never stored"));
}

