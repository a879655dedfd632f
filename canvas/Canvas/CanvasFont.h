#pragma once

#include <functional>
#include <string>
#include <vector>

// The words of a CSS font text as the canvas reads them: "bold italic 16px/20px Helvetica Neue".
struct FontWords {
    std::string style;   // "italic", "oblique" or empty
    std::string weight;  // "bold", "bolder", "lighter", "100" .. "900" or empty
    int size = 0;        // the leading integer of the size word (0 without one)
    std::string family;  // the words after the size, joined by single spaces

    bool operator==(const FontWords&) const = default;
};

// What the system knows of its fonts; the text layer's by default, another in tests.
struct FontCatalog {
    std::function<std::vector<std::string>(const std::string& family)> fontNames;
    std::function<bool(const std::string& name)> fontExists;

    static FontCatalog system();
};

// Words are compared exactly: "Bold" is not a weight, so it becomes the size word.
FontWords parseFontWords(const std::string& text);
// The font name the words ask for: one of the family's names that carries the style and weight
// words, else the family's shortest name or the family itself, else "Courier" when the catalog
// has no font of that name.
std::string chooseFontName(const FontWords& words, const FontCatalog& catalog);
