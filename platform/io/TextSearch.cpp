/*
 * Tests whether one UTF-8 text contains another after bringing both to a search form. searchForm
 * decomposes the text, drops the combining marks and case-folds the rest, then plain substring
 * search compares the results.
 */
#include "platform/io/TextSearch.h"

#include <glib.h>

#include <memory>
#include <optional>
#include <string>

namespace platform {
namespace {

using GString = std::unique_ptr<gchar, decltype(&g_free)>;

// Decomposed (NFD), combining marks dropped, then case-folded: the form in which "Zoë" and
// "ZOE" are the same text.
std::optional<std::string> searchForm(std::string_view text) {
    // Invalid UTF-8 gives nullopt, which makes the containment test false.
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return std::nullopt;
    const GString decomposed(g_utf8_normalize(text.data(), static_cast<gssize>(text.size()), G_NORMALIZE_NFD),
                             &g_free);
    if (!decomposed) return std::nullopt;
    std::string bare;
    // E.g. "ë" decomposes to "e" followed by a combining diaeresis; the mark is skipped and "e" is
    // kept.
    for (const gchar* at = decomposed.get(); *at; at = g_utf8_next_char(at)) {
        if (g_unichar_ismark(g_utf8_get_char(at))) continue;
        bare.append(at, static_cast<std::size_t>(g_utf8_next_char(at) - at));
    }
    const GString folded(g_utf8_casefold(bare.c_str(), static_cast<gssize>(bare.size())), &g_free);
    return std::string(folded.get());
}

}  // namespace

bool containsIgnoringCaseAndDiacritics(std::string_view text, std::string_view part) {
    const auto haystack = searchForm(text);
    const auto needle = searchForm(part);
    // An empty needle is found at offset 0, so any valid text contains it.
    return haystack && needle && haystack->find(*needle) != std::string::npos;
}

}  // namespace platform
