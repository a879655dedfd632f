#include "canvas/Canvas/CanvasFont.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {

// Families and names as the phone lists them, so each rule of the choice shows.
FontCatalog phoneCatalog() {
    static const std::map<std::string, std::vector<std::string>> families{
        {"Helvetica Neue", {"HelveticaNeue-Italic", "HelveticaNeue-Bold", "HelveticaNeue", "HelveticaNeue-BoldItalic"}},
        {"Arial", {"Arial-BoldMT", "Arial-ItalicMT", "ArialMT"}},
        {"Mono", {"Mono-Bold", "Mono"}},
        {"Ghost", {"GhostFace"}},  // listed, but no font can be made of it
    };
    FontCatalog catalog;
    catalog.fontNames = [](const std::string& family) {
        const auto found = families.find(family);
        return found == families.end() ? std::vector<std::string>{} : found->second;
    };
    catalog.fontExists = [](const std::string& name) {
        return std::any_of(families.begin(), families.end(), [&](const auto& family) {
            return name != "GhostFace" &&
                   std::find(family.second.begin(), family.second.end(), name) != family.second.end();
        });
    };
    return catalog;
}

}  // namespace

TEST(CanvasFont, FontTextsSplitIntoStyleWeightSizeAndFamily) {
    const struct {
        const char* text;
        FontWords words;
    } cases[] = {
        {"bold italic 16px Helvetica Neue", {"italic", "bold", 16, "Helvetica Neue"}},
        {"12px/14px Arial", {"", "", 12, "Arial"}},
        {"small-caps 12px Arial", {"", "", 12, "Arial"}},
        {"normal  normal 12px  Arial normal", {"", "", 12, "Arial"}},
        {"oblique 300 bolder 8pt A B", {"oblique", "bolder", 8, "A B"}},
        // Words compare exactly: "Bold" is the size word, so "12px" joins the family.
        {"Bold 12px Arial", {"", "", 0, "12px Arial"}},
        {"1.5em x", {"", "", 1, "x"}},
        {"-3px x", {"", "", -3, "x"}},
        {"99999999999px x", {"", "", 2147483647, "x"}},
        {"bold", {"", "bold", 0, ""}},
        {"", {"", "", 0, ""}},
        // After the size every word is the family's, style words too.
        {"10px italic serif", {"", "", 10, "italic serif"}},
    };
    for (const auto& c : cases) EXPECT_EQ(parseFontWords(c.text), c.words) << c.text;
}

TEST(CanvasFont, TheNameIsChosenByStyleAndWeightThenByLengthElseCourier) {
    const struct {
        const char* text;
        const char* name;
    } cases[] = {
        // Style and weight must both be in one name, in the catalog's order.
        {"bold italic 16px Helvetica Neue", "HelveticaNeue-BoldItalic"},
        {"italic 16px Helvetica Neue", "HelveticaNeue-Italic"},
        {"bold 16px Arial", "Arial-BoldMT"},
        // Nothing carries "oblique": the shortest name of the family.
        {"oblique 16px Arial", "ArialMT"},
        {"16px Helvetica Neue", "HelveticaNeue"},
        // The family's own name is among its names: the family text itself.
        {"16px Mono", "Mono"},
        // No fonts of the family, and no font of the family text.
        {"16px Nowhere", "Courier"},
        {"10px sans-serif", "Courier"},
        // The shortest name cannot be made into a font.
        {"16px Ghost", "Courier"},
        // A font named like the family text exists, though the family lists nothing.
        {"16px ArialMT", "ArialMT"},
    };
    const FontCatalog catalog = phoneCatalog();
    for (const auto& c : cases) EXPECT_EQ(chooseFontName(parseFontWords(c.text), catalog), c.name) << c.text;
}
