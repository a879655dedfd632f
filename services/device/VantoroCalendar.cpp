/*
 * Saves one event, built from a title and two date texts, to the default calendar and answers the
 * page with the add event and whether the save happened. Dates that do not parse skip the save and
 * are logged, so the page still receives success false rather than no answer.
 */
#include "services/device/VantoroCalendar.h"

#include "core/bridge/VantoroWebView.h"
#include "platform/device/Calendar.h"
#include "platform/runtime/Log.h"
#include "platform/script/ScriptText.h"
#include "services/device/CalendarDate.h"

using platform::device::Calendar;

void VantoroCalendar::addEvent(const Arguments& arguments, const Options&) {
    const auto start = parseCalendarDate(arguments.at(1));
    const auto end = parseCalendarDate(arguments.at(2));
    bool success = false;
    if (start && end) {
        success = Calendar(Calendar::defaultCalendarFile()).save({arguments.at(0), *start, *end});
    } else {
        VTLog("calendar: the dates \"%s\" and \"%s\" are not of the form \"Jan 05, 2012\"", arguments.at(1).c_str(),
              arguments.at(2).c_str());
    }
    const std::string script = platform::EventScript("vantoro.calendar.event.add").field("success", success);
    VTLog("%s", script.c_str());
    if (const auto page = webView()) page->injectJS(script);
}
