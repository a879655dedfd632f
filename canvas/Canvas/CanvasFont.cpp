/*
 * Turns a CSS font text into its style, weight, size and family words, then picks a font name for
 * them from a catalog of names. parseFontWords splits the text on single spaces. Before the size
 * word it keeps style and weight words and skips "small-caps"; the first other word is the size,
 * and every word after it joins the family. chooseFontName then asks the catalog for the family's
 * names and checks the chosen one with fontExists.
 */
#include "canvas/Canvas/CanvasFont.h"

#include "platform/script/AsciiText.h"
#include "platform/ui/Text.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <set>
#include <sstream>

namespace {

const std::set<std::string> kStyles{"italic", "oblique"};
const std::set<std::string> kWeights{"bold", "bolder", "lighter", "100", "200", "300",
                                     "400", "500", "600", "700", "800", "900"};

// The leading integer of a text, as the phone's integer reading gives it: spaces and a sign
// first, digits up to the first other character, saturating at the int range, 0 without digits.
int leadingInteger(const std::string& text) {
    // strtoll itself saturates at the long long range, so the clamp only has to narrow that to
    // int: "99999999999px" gives INT_MAX.
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    return int(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

}  // namespace

FontCatalog FontCatalog::system() {
    return {platform::ui::Text::fontNames, platform::ui::Text::fontExists};
}

FontWords parseFontWords(const std::string& text) {
    FontWords words;
    bool sizeSeen = false;
    std::vector<std::string> family;
    std::string word;
    std::istringstream stream(text);
    while (std::getline(stream, word, ' ')) {
        // "normal" is dropped wherever it stands, so it also never reaches the family words.
        if (word.empty() || word == "normal") continue;
        if (sizeSeen) {
            family.push_back(word);
        } else if (kStyles.contains(word)) {
            words.style = word;
        } else if (kWeights.contains(word)) {
            words.weight = word;
        } else if (word != "small-caps") {
            // Only the part before a '/' counts, so "16px/20px" is read as "16px", whose leading
            // integer is 16.
            words.size = leadingInteger(word.substr(0, word.find('/')));
            sizeSeen = true;
        }
    }
    // The family words are joined with single spaces, so runs of spaces in the text collapse:
    // "16px  Sans   Mono" gives "Sans Mono".
    for (const std::string& part : family) words.family += (words.family.empty() ? "" : " ") + part;
    return words;
}

std::string chooseFontName(const FontWords& words, const FontCatalog& catalog) {
    const std::vector<std::string> names = catalog.fontNames(words.family);
    std::vector<const std::string*> wanted;
    if (!words.style.empty()) wanted.push_back(&words.style);
    if (!words.weight.empty()) wanted.push_back(&words.weight);
    if (!wanted.empty()) {
        for (const std::string& name : names) {
            // A name must contain every given word, ignoring case, and the first such name in
            // catalog order wins: with italic and bold, "Sans-BoldItalic" matches but "Sans-Bold"
            // does not.
            if (std::all_of(wanted.begin(), wanted.end(), [&](const std::string* w) {
                    return platform::findIgnoringCase(name, *w) != std::string::npos;
                })) {
                return name;
            }
        }
    }
    std::string candidate = words.family;
    // When the family is not itself one of its names, the shortest name is chosen instead, the
    // earliest on ties: {"Sans-Bold", "Sans-Regular"} for "Sans" gives "Sans-Bold".
    if (!names.empty() && std::find(names.begin(), names.end(), words.family) == names.end()) {
        candidate = *std::min_element(names.begin(), names.end(),
                                      [](const std::string& a, const std::string& b) { return a.size() < b.size(); });
    }
    return catalog.fontExists(candidate) ? candidate : "Courier";
}
