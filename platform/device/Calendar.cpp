/*
 * Appends events to an iCalendar file: it parses the whole file with libical, adds a VEVENT and
 * writes the full text back through Files::writePrivate. readCalendar tells a missing or blank
 * file, which gets a fresh VCALENDAR, from one that exists but cannot be read or parsed, which
 * gives null. save refuses to write in the second case.
 */
#include "platform/device/Calendar.h"

#include "platform/io/Files.h"
#include "platform/io/Paths.h"
#include "platform/runtime/Log.h"
#include "platform/script/AsciiText.h"

#include <glib.h>
#include <libical/ical.h>

#include <cstdlib>
#include <memory>
#include <system_error>

namespace platform::device {
namespace {

struct ComponentDeleter {
    // Freeing the calendar also frees every component added to it.
    void operator()(icalcomponent* component) const { icalcomponent_free(component); }
};
using Component = std::unique_ptr<icalcomponent, ComponentDeleter>;

Component newCalendar() {
    return Component(icalcomponent_vanew(ICAL_VCALENDAR_COMPONENT, icalproperty_new_version("2.0"),
                                         icalproperty_new_prodid("-//tolbin//calendar//EN"), nullptr));
}

// The calendar the file holds, a new one when there is no file yet, null when it is damaged.
Component readCalendar(const std::filesystem::path& file) {
    std::error_code error;
    // If existence cannot be determined, the file is treated as absent and a new calendar is
    // started.
    if (!std::filesystem::exists(file, error)) return newCalendar();
    const auto text = Files::readFile(file);
    if (!text) return nullptr;
    // A file holding only whitespace is started anew rather than treated as damaged.
    if (trimmed(*text).empty()) return newCalendar();
    Component calendar(icalparser_parse_string(text->c_str()));
    // Any parse error inside the file counts as damage, so a file libical only partly understands
    // is never rewritten.
    if (!calendar || icalcomponent_isa(calendar.get()) != ICAL_VCALENDAR_COMPONENT ||
        icalcomponent_count_errors(calendar.get()) > 0)
        return nullptr;
    return calendar;
}

// Start and end are converted from time_t seconds into UTC times. Each event gets a freshly
// generated random UID.
icalcomponent* newEvent(const CalendarEvent& event) {
    icaltimezone* utc = icaltimezone_get_utc_timezone();
    gchar* uid = g_uuid_string_random();
    icalcomponent* component = icalcomponent_vanew(
        ICAL_VEVENT_COMPONENT, icalproperty_new_uid(uid),
        icalproperty_new_dtstamp(icaltime_current_time_with_zone(utc)), icalproperty_new_summary(event.title.c_str()),
        icalproperty_new_dtstart(icaltime_from_timet_with_zone(event.start, 0, utc)),
        icalproperty_new_dtend(icaltime_from_timet_with_zone(event.end, 0, utc)), nullptr);
    g_free(uid);
    return component;
}

}  // namespace

std::filesystem::path Calendar::defaultCalendarFile() { return Paths::dataRoot() / "Calendar" / "default.ics"; }

bool Calendar::save(const CalendarEvent& event) {
    // Equal start and end are accepted, which gives a zero-length event.
    if (event.end < event.start) {
        logError("calendar: the event \"%s\" ends before it starts", event.title.c_str());
        return false;
    }
    auto calendar = readCalendar(file_);
    if (!calendar) {
        logError("calendar: %s is no calendar; it is left as it is", file_.c_str());
        return false;
    }
    // The event becomes a child of the calendar and is freed along with it.
    icalcomponent_add_component(calendar.get(), newEvent(event));
    // The _r variant returns a heap string owned by the caller, hence the std::free below.
    char* text = icalcomponent_as_ical_string_r(calendar.get());
    const bool written = text && Files::writePrivate(file_, text);
    std::free(text);
    if (!written) logError("calendar: cannot write %s", file_.c_str());
    return written;
}

}  // namespace platform::device
