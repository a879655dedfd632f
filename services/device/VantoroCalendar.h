#pragma once

#include "core/bridge/VantoroCommand.h"

// Adds events to the user's default calendar.
class VantoroCalendar : public VantoroCommand {
public:
    // Arguments: title, start date, end date (dates as "Jan 05, 2012"). Answers with
    // "vantoro.calendar.event.add" and `success`.
    void addEvent(const Arguments& arguments, const Options& options);
};
