/*
 * Passes one message from a page into the debug log, tagged with its level.
 */
#include "core/bridge/VantoroDebug.h"

#include "platform/runtime/Log.h"

void VantoroDebug::log(const Arguments& arguments, const Options&) {
    const std::string& level = arguments.size() >= 2 ? arguments.at(1) : std::string("INFO");
    // A call with no arguments makes at(0) throw out_of_range, which the web view's invoke catches
    // and logs.
    VTLog("[%s] %s", level.c_str(), arguments.at(0).c_str());
}
