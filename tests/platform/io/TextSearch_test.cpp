#include "platform/io/TextSearch.h"

#include <gtest/gtest.h>

#include <string>

using platform::containsIgnoringCaseAndDiacritics;

TEST(TextSearch, IgnoresCaseAndDiacriticsOnBothSides) {
    struct Case {
        std::string text;
        std::string part;
        bool found;
    };
    const Case cases[] = {
        {"Zo\xc3\xab O'Brien", "zoe", true},       // precomposed ë
        {"Zoe\xcc\x88", "ZO\xc3\x8b", true},       // e + combining diaeresis against Ë
        {"Stra\xc3\x9f" "e", "STRASSE", true},     // ß folds to ss
        {"Bj\xc3\xb6rk", "bjork", true},
        {"Zoe", "zoey", false},
        {"work", "workfax", false},
        {"anything", "", true},
        {"bad \xff text", "bad", false},           // not UTF-8
    };
    for (const auto& [text, part, found] : cases) {
        EXPECT_EQ(containsIgnoringCaseAndDiacritics(text, part), found) << text << " / " << part;
    }
}
