/*
 * Turns the program's arguments into a CommandLine. ArgumentReader walks them once, filling the
 * options and the single address, and it stops at the first problem, leaving the message in error
 * for the caller. apply then acts on the parsed debug, folder, port and settings values, and usage
 * gives the help text.
 */
#include "shell/CommandLine.h"

#include "core/bridge/LocalAddress.h"
#include "platform/io/Json.h"
#include "platform/io/Paths.h"
#include "platform/runtime/Log.h"
#include "platform/runtime/Settings.h"

#include <charconv>

namespace {

// Accepts only a whole decimal number from 0 to 65535: "80x", "-1" and "70000" all give nothing,
// while "0" is kept.
std::optional<int> portNumber(const std::string& text) {
    int port = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    if (error != std::errc() || end != text.data() + text.size() || port < 0 || port > 65535) return std::nullopt;
    return port;
}

// Reads the arguments one at a time; an option's value is either glued on with "=" or the
// next argument.
class ArgumentReader {
public:
    ArgumentReader(const std::vector<std::string>& arguments, CommandLine& line) : arguments_(arguments), line_(line) {}

    void read() {
        bool optionsEnded = false;
        // Stops at the first error, so later arguments are never read; next_ moves on before
        // dispatch so that an option can take the following argument as its value.
        for (next_ = 0; next_ < arguments_.size() && line_.error.empty();) {
            const std::string& argument = arguments_[next_++];
            // A lone "-" and anything after "--" count as addresses even though they start with a
            // dash.
            if (optionsEnded || argument == "-" || !argument.starts_with("-")) {
                address(argument);
            } else if (argument == "--") {
                optionsEnded = true;
            } else {
                option(argument);
            }
        }
    }

private:
    void address(const std::string& argument) {
        // Only one address is allowed; a second one is an error and does not replace the first.
        if (line_.openURL) {
            line_.error = "only one address can be opened";
            return;
        }
        line_.openURL = argument;
    }

    void option(const std::string& argument) {
        // Splits at the first "=": "--port=8080" gives the name "--port" and the glued value
        // "8080", while "--port" alone has no glued value.
        const auto equals = argument.find('=');
        const std::string name = argument.substr(0, equals);
        const std::optional<std::string> glued =
            equals == std::string::npos ? std::nullopt : std::optional(argument.substr(equals + 1));
        if (name == "--help" || name == "-h") {
            flag(name, glued, line_.help);
        } else if (name == "--debug") {
            flag(name, glued, line_.debug);
        } else if (name == "--companion") {
            flag(name, glued, line_.companion);
        } else if (name == "--data-dir") {
            const auto folder = value(glued);
            if (!folder || folder->empty()) {
                line_.error = "--data-dir needs a folder";
                return;
            }
            line_.dataDir = *folder;
        } else if (name == "--settings") {
            const auto file = value(glued);
            if (!file || file->empty()) {
                line_.error = "--settings needs a file";
                return;
            }
            line_.settingsFile = *file;
        } else if (name == "--push") {
            push(value(glued));
        } else if (name == "--port") {
            const auto number = value(glued);
            // A missing value and a number that does not parse both leave port empty and set the
            // error.
            line_.port = number ? portNumber(*number) : std::nullopt;
            if (!line_.port) line_.error = "--port needs a number from 0 to 65535";
        } else {
            // The error names the whole argument, glued value included.
            line_.error = "unknown option " + argument;
        }
    }

    void push(const std::optional<std::string>& payload) {
        if (!payload) {
            line_.error = "--push needs a JSON object";
            return;
        }
        // Anything that does not parse as a JSON object leaves push empty and is quoted back in
        // the error.
        line_.push = platform::Json::parseObject(*payload);
        if (!line_.push) line_.error = "--push needs a JSON object, not: " + *payload;
    }

    void flag(const std::string& name, const std::optional<std::string>& glued, bool& target) {
        // Flags reject a glued value, so "--debug=1" is an error; repeating a flag does no harm.
        if (glued) {
            line_.error = name + " takes no value";
            return;
        }
        target = true;
    }

    std::optional<std::string> value(const std::optional<std::string>& glued) {
        // A glued value wins even when empty, so "--data-dir=" fails. Otherwise the next argument
        // is taken whatever it looks like, so in "--data-dir --debug" the folder is "--debug".
        if (glued) return glued;
        if (next_ >= arguments_.size()) return std::nullopt;
        return arguments_[next_++];
    }

    const std::vector<std::string>& arguments_;
    CommandLine& line_;
    std::size_t next_ = 0;
};

}  // namespace

CommandLine CommandLine::parse(const std::vector<std::string>& arguments) {
    CommandLine line;
    // Errors are left in line.error and nothing is thrown, so the caller checks error, and help,
    // before using the rest.
    ArgumentReader(arguments, line).read();
    return line;
}

// Acts only on the debug, data-folder, port and settings values; the address, push payload and
// companion flag are left to the caller.
void CommandLine::apply() const {
    // Without --debug the global bDebug switch keeps whatever value it had.
    if (debug) bDebug = 1;
    // The data root is set before the default settings path is built from it, so --data-dir also
    // moves settings.json unless --settings names a file.
    if (dataDir) platform::Paths::setDataRoot(*dataDir);
    if (port) setLocalServerPort(*port);
    platform::Settings::shared().load(settingsFile.value_or(platform::Paths::dataRoot() / "settings.json"));
}

std::string CommandLine::usage(const std::string& program) {
    return "Usage: " + program + " [OPTION]... [ADDRESS]\n"
           "Runs the hybrid-application container on its shipped application.\n"
           "\n"
           "  ADDRESS            an address to open the container with (such as a developer test link)\n"
           "  --data-dir FOLDER  keep everything the container writes (installed applications, their\n"
           "                     data, settings) in FOLDER\n"
           "  --port PORT        serve the applications on this local port (default 58888; 0: any free port)\n"
           "  --settings FILE    read the container's settings from FILE (default: settings.json in the\n"
           "                     data folder)\n"
           "  --push PAYLOAD     start as if launched by this push message (a JSON object)\n"
           "  --companion        run as the companion browser of the bookmarked applications and sites\n"
           "  --debug            write the debug log to the terminal\n"
           "  --help             show this text\n";
}
