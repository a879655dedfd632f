#pragma once

#include "core/companion/BookmarkConfig.h"
#include "platform/io/XmlSax.h"

// Fills a BookmarkConfig from the start tags of a "bookmarks.xml": "bookmarks" gives the
// sequence, each "bookmark" one more bookmark; text and other elements are ignored. Run it with
// XmlSax::parse.
class BookmarkConfigParser : public platform::XmlSax::Handler {
public:
    // The list that the next parse fills; not owned.
    void setConfigBeingParsed(BookmarkConfig* config) { configBeingParsed_ = config; }
    BookmarkConfig* configBeingParsed() const { return configBeingParsed_; }

    void startElement(const std::string& name, const platform::XmlSax::Attributes& attributes) override;

private:
    BookmarkConfig* configBeingParsed_ = nullptr;
};
