/*
 * Turns the start tags of a bookmark list into a BookmarkConfig. Each "bookmark" element becomes a
 * new bookmark filled from its attributes through a table of attribute name and member pointer.
 */
#include "core/companion/BookmarkConfigParser.h"

#include "platform/script/ScriptValues.h"

#include <utility>

namespace {

// The attributes of a "bookmark" element and the fields they fill.
const std::pair<const char*, std::string Bookmark::*> kAttributes[] = {
    {"name", &Bookmark::name},
    {"image", &Bookmark::imageurl},
    {"url", &Bookmark::url},
    {"appname", &Bookmark::appname},
    {"relname", &Bookmark::relname},
    {"appconfig", &Bookmark::appconfigurl},
    {"webroot", &Bookmark::webroot},
    {"buypage", &Bookmark::buypage},
    {"bookmarkpage", &Bookmark::bookpage},
    {"paypage", &Bookmark::paypage},
};

}  // namespace

void BookmarkConfigParser::startElement(const std::string& name, const platform::XmlSax::Attributes& attributes) {
    // Without a target set, every element is ignored.
    if (!configBeingParsed_) return;
    if (name == "bookmarks") {
        configBeingParsed_->sequence = intFromText(platform::XmlSax::attribute(attributes, "sequence"));
    } else if (name == "bookmark") {
        // Only text fields come from the list; the flags of a new bookmark stay false.
        auto bookmark = std::make_shared<Bookmark>();
        for (const auto& [attribute, field] : kAttributes) {
            (*bookmark).*field = platform::XmlSax::attribute(attributes, attribute);
        }
        configBeingParsed_->bookmarks.push_back(std::move(bookmark));
    }
}
