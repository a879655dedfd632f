#pragma once

#include "testkit/ScriptHarness.h"

#include <string>

// A harness page whose setTimeout also takes code as text, as browsers do.
inline void acceptTextTimers(testkit::ScriptHarness& page) {
    page.evaluate(R"JS(
        (function () {
            var plain = setTimeout;
            setTimeout = function (code, delay) {
                return plain(typeof code === 'string' ? function () { (0, eval)(code); } : code, delay);
            };
        })();
    )JS");
}

// Hostile text: both quotes, backslashes, CR/LF, U+2028/U+2029 and a script end.
inline const std::string kHostile = "it's \"q\" \\ \\' a\r\nb\xE2\x80\xA8" "c\xE2\x80\xA9</script>";
