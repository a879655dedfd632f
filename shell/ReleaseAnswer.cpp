#include "shell/ReleaseAnswer.h"

#include "platform/io/Files.h"

namespace {

enum class Closing { Required, Optional };

// The text between `opening` and the next `closing` after it; to the end of the text when an
// optional closing is missing.
std::optional<std::string> between(std::string_view text, std::string_view opening, std::string_view closing,
                                   Closing need = Closing::Required) {
    const auto start = text.find(opening);
    if (start == std::string_view::npos) return std::nullopt;
    const auto from = start + opening.size();
    const auto end = text.find(closing, from);
    if (end == std::string_view::npos && need == Closing::Required) return std::nullopt;
    return std::string(text.substr(from, end == std::string_view::npos ? end : end - from));
}

}  // namespace

ReleaseAnswer ReleaseAnswer::parse(std::string_view answer) {
    ReleaseAnswer parsed;
    if (auto app = between(answer, " app=\"", "\" data="); app && platform::Files::isSafeSegment(*app)) {
        parsed.appName = std::move(app);
    }
    // Each name ends with "|"; empty parts and names that are no folder names are left out. An
    // answer cut short before its closing still offers the names it holds.
    if (const auto data = between(answer, " data=\"", "\" />", Closing::Optional)) {
        std::string_view rest = *data;
        while (!rest.empty()) {
            const auto bar = rest.find('|');
            const auto name = rest.substr(0, bar);
            if (platform::Files::isSafeSegment(name)) parsed.releases.emplace_back(name);
            if (bar == std::string_view::npos) break;
            rest.remove_prefix(bar + 1);
        }
    }
    return parsed;
}
