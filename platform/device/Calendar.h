#pragma once

#include <ctime>
#include <filesystem>
#include <string>

namespace platform::device {

struct CalendarEvent {
    std::string title;
    std::time_t start = 0;
    std::time_t end = 0;
};

// The user's calendar: an iCalendar file. Saving adds one event and writes the whole file
// anew, atomically; a file that is there but cannot be read as a calendar is never written,
// so nothing the user keeps in it is lost.
class Calendar {
public:
    // "<data root>/Calendar/default.ics".
    static std::filesystem::path defaultCalendarFile();

    explicit Calendar(std::filesystem::path file) : file_(std::move(file)) {}

    // False (and logged) when the end lies before the start, the file cannot be parsed or
    // it cannot be written.
    bool save(const CalendarEvent& event);

private:
    std::filesystem::path file_;
};

}  // namespace platform::device
