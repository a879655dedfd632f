#pragma once

#include "core/bridge/CommandArguments.h"

#include <optional>
#include <string>

// One bridge call as the page sent it: "vantoro://<class>.<method>/<arg>/<arg>?<options>".
struct InvokedCommand {
    std::string command;                    // the host: class name, ".", method name
    std::optional<std::string> className;   // nothing when the host holds no "."
    std::optional<std::string> methodName;
    Arguments arguments;
    Options options;

    // Never fails: whatever the address holds gives a command, at worst one without a class.
    static InvokedCommand newFromUrl(const std::string& url);
};
