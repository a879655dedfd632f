// What an application's stored texts cost the writes after them: a canvas item and a page's
// cookie of 5,000,000 U+0001 (each six bytes in the defaults file, "\u0001"), a store filled
// with such text as far as the storage bound lets it (and one filled with plain text, which the
// file holds byte for byte), and the small write that follows. See README.md.
#include "Timing.h"
#include "core/cache/CookieStore.h"
#include "core/cache/StorageQuota.h"
#include "core/config/AppDefaultsKey.h"
#include "platform/io/UserDefaults.h"
#include "testkit/ScratchFolder.h"

#include <nlohmann/json.hpp>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr const char* kApp = "bench";
const std::string kOnes(5000000, '\x01');

// What the canvas's setItem does with a text that reached it whole: the bound checked, then the
// item stored and the file saved.
bool setItem(platform::UserDefaults& defaults, const std::string& item, const std::string& value) {
    const std::string key = AppDefaultsKey::canvasStorage(kApp, item);
    if (!StorageQuota(kApp, defaults).allowsEntry(key, value)) return false;
    return defaults.setString(key, value);
}

// The median time of a small item written after what the store holds.
double smallWrites(platform::UserDefaults& defaults, int rounds) {
    std::vector<double> times;
    for (int round = 0; round < rounds; ++round) times.push_back(seconds([&] { setItem(defaults, "score", "42"); }));
    return median(times);
}

double megabytes(const fs::path& file) { return double(fs::file_size(file)) / 1e6; }

void oneItem(const fs::path& folder, int rounds) {
    platform::UserDefaults defaults(folder / "item.json");
    setItem(defaults, "score", "0");
    bool stored = false;
    const double time = seconds([&] { stored = setItem(defaults, "ones", kOnes); });
    std::printf("item of 5,000,000 U+0001:           %9.1f ms, %s, file %.1f MB\n", 1e3 * time,
                stored ? "stored" : "refused", megabytes(defaults.file()));
    std::printf("  small write after it:             %9.1f ms\n", 1e3 * smallWrites(defaults, rounds));
}

// Items of `part` stored until the bound refuses one, then the small write after them.
void filledStore(const fs::path& file, const char* what, const std::string& part, int rounds) {
    platform::UserDefaults defaults(file);
    int parts = 0;
    while (parts < 1000 && setItem(defaults, "part" + std::to_string(parts), part)) ++parts;
    std::printf("items of %-14s to the bound: %4d stored, file %.1f MB\n", what, parts, megabytes(defaults.file()));
    std::printf("  small write after them:           %9.1f ms\n", 1e3 * smallWrites(defaults, rounds));
}

void cookies(const fs::path& folder, int calls) {
    platform::UserDefaults defaults(folder / "cookies.json");
    CookieStore store(kApp, defaults);
    std::vector<double> times;
    for (int call = 0; call < calls; ++call) {
        times.push_back(seconds([&] { store.set("ones", kOnes, std::nullopt); }));
    }
    double total = 0;
    for (const double time : times) total += time;
    std::printf("setCookie of 5,000,000 U+0001:      %9.1f ms a call (median of %d, %.2f s in all), file %.1f MB\n",
                1e3 * median(times), calls, total, megabytes(defaults.file()));
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    const ScratchFolder scratch("tolbin-bench-stored");
    const fs::path& folder = scratch.path();
    oneItem(folder, rounds);
    filledStore(folder / "ones.json", "100,000 U+0001", std::string(100000, '\x01'), rounds);
    // The same bytes of plain text, which the file holds as they are.
    filledStore(folder / "plain.json", "600,000 'x'", std::string(600000, 'x'), rounds);
    cookies(folder, std::max(rounds, 3));
    return 0;
}
