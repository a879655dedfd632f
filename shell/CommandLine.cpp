#include "shell/CommandLine.h"

#include <charconv>

namespace {

std::optional<int> portNumber(const std::string& text) {
    int port = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    if (error != std::errc() || end != text.data() + text.size() || port < 0 || port > 65535) return std::nullopt;
    return port;
}

}  // namespace

CommandLine CommandLine::parse(const std::vector<std::string>& arguments) {
    CommandLine line;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        const bool hasValue = i + 1 < arguments.size();
        if (argument == "--help" || argument == "-h") {
            line.help = true;
        } else if (argument == "--debug") {
            line.debug = true;
        } else if (argument == "--data-dir") {
            if (!hasValue || arguments[i + 1].empty()) {
                line.error = "--data-dir needs a folder";
                return line;
            }
            line.dataDir = arguments[++i];
        } else if (argument == "--port") {
            line.port = hasValue ? portNumber(arguments[++i]) : std::nullopt;
            if (!line.port) {
                line.error = "--port needs a number from 0 to 65535";
                return line;
            }
        } else if (argument.starts_with("-")) {
            line.error = "unknown option " + argument;
            return line;
        } else if (i == 0) {
            line.openURL = argument;
        } else {
            line.error = "the address to open must be the first argument";
            return line;
        }
    }
    return line;
}

std::string CommandLine::usage(const std::string& program) {
    return "Usage: " + program + " [ADDRESS] [--data-dir FOLDER] [--port PORT] [--debug] [--help]\n"
           "Runs the hybrid-application container on its shipped application.\n"
           "\n"
           "  ADDRESS            an address to open the container with (such as a developer test link)\n"
           "  --data-dir FOLDER  keep the Documents folder (installed applications, data) in FOLDER\n"
           "  --port PORT        serve the applications on this local port (default 58888; 0: any free port)\n"
           "  --debug            write the debug log to the terminal\n"
           "  --help             show this text\n";
}
