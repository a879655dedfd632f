/*
 * Writes a page event's three fields to an archive under the keys "page", "url" and "date", and
 * reads them back; a missing date becomes the clock's epoch.
 */
#include "services/commerce/PageEvent.h"

void PageEvent::encodeWithCoder(platform::Archive& archive) const {
    archive.encodeString("page", page);
    archive.encodeString("url", url);
    archive.encodeDate("date", date);
}

PageEvent PageEvent::initWithCoder(const platform::Archive& archive) {
    PageEvent event;
    event.page = archive.decodeString("page");
    event.url = archive.decodeString("url");
    event.date = archive.decodeDate("date").value_or(std::chrono::system_clock::time_point{});
    return event;
}
