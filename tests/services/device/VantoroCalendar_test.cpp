/*
 * Checks that VantoroCalendar's addEvent writes events into the default iCalendar file and answers
 * the page with a success event, reading the file back through libical. Stored times are compared
 * with the local midnight of the given day. Bad input must fail without touching the file.
 * parseCalendarDate must read English month abbreviations whatever LC_TIME is.
 */
#include "services/device/VantoroCalendar.h"

#include "platform/device/Calendar.h"
#include "services/ServicePage.h"
#include "services/device/CalendarDate.h"

#include <gtest/gtest.h>
#include <libical/ical.h>

#include <clocale>
#include <ctime>
#include <string>
#include <vector>

using platform::device::Calendar;

namespace {

// The events of an iCalendar text as libical reads them: summary, start and end (UTC).
struct StoredEvent {
    std::string summary;
    std::time_t start;
    std::time_t end;
};

// Parses the text with libical and lists each VEVENT, expecting every one to carry a UID and a
// DTSTAMP; unparseable text gives an empty list.
std::vector<StoredEvent> eventsIn(const std::string& text) {
    std::vector<StoredEvent> events;
    icalcomponent* calendar = icalparser_parse_string(text.c_str());
    if (!calendar) return events;
    for (icalcomponent* event = icalcomponent_get_first_component(calendar, ICAL_VEVENT_COMPONENT); event;
         event = icalcomponent_get_next_component(calendar, ICAL_VEVENT_COMPONENT)) {
        EXPECT_NE(icalcomponent_get_uid(event), nullptr);
        EXPECT_NE(icalcomponent_get_first_property(event, ICAL_DTSTAMP_PROPERTY), nullptr);
        events.push_back({icalcomponent_get_summary(event), icaltime_as_timet(icalcomponent_get_dtstart(event)),
                          icaltime_as_timet(icalcomponent_get_dtend(event))});
    }
    icalcomponent_free(calendar);
    return events;
}

std::time_t localMidnight(int year, int month, int day) {
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    // A tm_isdst of -1 lets mktime decide whether daylight saving applies, so the result is local
    // midnight on either side of a change.
    local.tm_isdst = -1;
    return std::mktime(&local);
}

class VantoroCalendarTest : public ServicePage<VantoroCalendar> {
protected:
    // Adds the event and answers the event's `success`.
    nlohmann::json add(const std::string& title, const std::string& start, const std::string& end) {
        command->addEvent(Arguments({title, start, end}), {});
        runScripts();
        const auto& events = page.events();
        // Answers null when no event came or the last one is not the add event, so a missing
        // answer never passes as true or false.
        if (events.empty() || events.back().name != "vantoro.calendar.event.add") return nullptr;
        return events.back().fields["success"];
    }
    std::string calendarText() { return platform::Files::readFile(Calendar::defaultCalendarFile()).value_or(""); }
};

TEST_F(VantoroCalendarTest, AnEventIsAddedToTheDefaultCalendar) {
    EXPECT_EQ(add("Launch", "Jan 05, 2012", "Jan 06, 2012"), true);
    EXPECT_EQ(Calendar::defaultCalendarFile(), documents.root() / "Calendar" / "default.ics");
    const auto events = eventsIn(calendarText());
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].summary, "Launch");
    EXPECT_EQ(events[0].start, localMidnight(2012, 1, 5));
    EXPECT_EQ(events[0].end, localMidnight(2012, 1, 6));
}

TEST_F(VantoroCalendarTest, ATitleWithSeparatorsIsKeptAndEarlierEventsStay) {
    const std::string title = "Meet, greet; then\nlunch";
    // Feb 29 is valid in 2012, and a start equal to the end is accepted.
    EXPECT_EQ(add("First", "Feb 29, 2012", "Mar 01, 2012"), true);
    EXPECT_EQ(add(title, "Dec 31, 2012", "Dec 31, 2012"), true);
    const auto events = eventsIn(calendarText());
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].summary, "First");
    EXPECT_EQ(events[1].summary, title);
}

TEST_F(VantoroCalendarTest, BadDatesFailAndLeaveTheCalendarAlone) {
    ASSERT_EQ(add("Kept", "Jan 05, 2012", "Jan 05, 2012"), true);
    const std::string before = calendarText();
    // Each pair must fail: an ISO date, Feb 30, an empty start, an end before the start, a
    // two-digit year and a full month name.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"2012-01-05", "Jan 06, 2012"}, {"Feb 30, 2012", "Mar 01, 2012"}, {"", "Jan 06, 2012"},
        {"Jan 06, 2012", "Jan 05, 2012"}, {"Jan 05, 12", "Jan 06, 2012"}, {"January 05, 2012", "Jan 06, 2012"}};
    for (const auto& [start, end] : cases) {
        EXPECT_EQ(add("Bad", start, end), false) << start << " .. " << end;
    }
    EXPECT_EQ(calendarText(), before);
}

TEST_F(VantoroCalendarTest, ADamagedCalendarFailsTheSaveAndStaysByteForByte) {
    const std::string damaged = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nSUMMARY:half\r\nDTSTART:2012xx\r\n";
    // The file stops inside an event, so it cannot be read back, and the add must fail rather than
    // overwrite it.
    ASSERT_TRUE(platform::Files::writeAtomic(Calendar::defaultCalendarFile(), damaged));
    EXPECT_EQ(add("Lost?", "Jan 05, 2012", "Jan 06, 2012"), false);
    EXPECT_EQ(calendarText(), damaged);
}

TEST(CalendarDateTest, EnglishMonthNamesInAnyLocale) {
    const char* previous = std::setlocale(LC_TIME, nullptr);
    // Keeps the current LC_TIME name as a string, since the text setlocale returns may be
    // overwritten by the next call, and restores it at the end.
    const std::string kept = previous ? previous : "C";
    std::setlocale(LC_TIME, "de_DE.UTF-8");
    EXPECT_EQ(parseCalendarDate("Mar 05, 2012"), localMidnight(2012, 3, 5));
    EXPECT_EQ(parseCalendarDate("Oct 1, 2013"), localMidnight(2013, 10, 1));
    // The German abbreviation for March is rejected even under the German locale.
    EXPECT_EQ(parseCalendarDate("Mär 05, 2012"), std::nullopt);
    std::setlocale(LC_TIME, kept.c_str());
}

}  // namespace
