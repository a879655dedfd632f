#pragma once

#include <clocale>

namespace testkit {

// Switches the C numeric locale to one with a decimal comma while the object lives, so a test
// can show that numbers never pick up the process locale. active() is false when none is
// installed (scripts/install-deps generates de_DE.UTF-8).
class CommaLocale {
public:
    CommaLocale() {
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"}) {
            if (std::setlocale(LC_NUMERIC, name)) {
                active_ = true;
                return;
            }
        }
    }
    ~CommaLocale() { std::setlocale(LC_NUMERIC, "C"); }
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;

    bool active() const { return active_; }

private:
    bool active_ = false;
};

}  // namespace testkit
