// libFuzzer target for the canvas's reading of CSS font texts (tests/fuzz/README.md): any text a
// script assigns to `font` is split and matched against a catalog of names without fault, and
// the choice is always a name the catalog has or "Courier".
#include "canvas/Canvas/CanvasFont.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::vector<std::string> names{"Sans", "Sans-Bold", "Sans-BoldOblique", "Sans-Italic900"};
    FontCatalog catalog;
    catalog.fontNames = [](const std::string& family) {
        return family == "Sans" ? names : std::vector<std::string>{};
    };
    catalog.fontExists = [](const std::string& name) {
        return std::find(names.begin(), names.end(), name) != names.end();
    };
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string name = chooseFontName(parseFontWords(text), catalog);
    if (name != "Courier" && !catalog.fontExists(name)) __builtin_trap();
    return 0;
}
