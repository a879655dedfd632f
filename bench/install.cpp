// Install time of a package of about 20 MB in 2,000 files, against `unzip -o` of the same zip
// into an empty folder, and of the same files zipped from a folder (whose contents the install
// lifts to the top). The three take turns for a number of rounds; figures only.
//   bench_install [rounds]

#include "Quantile.h"
#include "Timing.h"
#include "core/cache/PackageInstall.h"
#include "platform/io/Files.h"
#include "testkit/ScratchFolder.h"
#include "testkit/ZipWriter.h"

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kFiles = 2000;
constexpr std::size_t kFileSize = 10 * 1024;

// Half the files compress well (text), half not at all (media), as in real packages.
std::string contents(int index) {
    std::string bytes(kFileSize, '\0');
    unsigned seed = static_cast<unsigned>(index) + 1;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        seed = seed * 1103515245u + 12345u;
        bytes[i] = index % 2 ? static_cast<char>(seed >> 16) : static_cast<char>('a' + (i * 7 + index) % 26);
    }
    return bytes;
}

// top: "" for files at the top, or the folder the package was zipped from, with a slash.
void writePackage(const fs::path& zip, const std::string& top = "") {
    testkit::ZipWriter writer(zip);
    writer.addFile(top + "index.html", "<html></html>");
    for (int i = 1; i < kFiles; ++i) {
        writer.addFile(top + "assets/" + std::to_string(i % 40) + "/file" + std::to_string(i) + (i % 2 ? ".png" : ".js"),
                       contents(i));
    }
    writer.close();
}

// The median of a figure over the rounds, and its range.
void printFigure(const char* name, const std::vector<double>& values, const char* unit) {
    std::printf("%s %.3f%s (median; %.3f-%.3f)\n", name, quantile(values, 0.5), unit, quantile(values, 0),
                quantile(values, 1));
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const ScratchFolder scratch("tolbin-bench-install");
    const fs::path& root = scratch.path();
    const fs::path zip = root / "package.zip";
    writePackage(zip);
    const fs::path folderZip = root / "folder-package.zip";
    writePackage(folderZip, "myapp/");

    const fs::path data = root / "data";
    const fs::path web = root / "web";
    const fs::path unzipped = root / "unzipped";
    // Each install starts from the same web folder: a page and a picture the user took.
    const auto timedInstall = [&](const fs::path& package) {
        fs::remove_all(web);
        platform::Files::writeAtomic(web / "index.html", "old page");
        platform::Files::writeAtomic(web / "_pictures" / "photo.jpg", "user photo");
        platform::Files::copy(package, data / "newbundle.zip");
        platform::Files::writeAtomic(data / "newappconfig.xml", "<CONFIG/>");
        bool installed = false;
        const double time = seconds([&] {
            installed = PackageInstall::installPackage(data, web, [](const fs::path&) { return true; });
        });
        return installed ? time : -1;
    };
    const auto timedUnzip = [&] {
        fs::remove_all(unzipped);
        const std::string command = "unzip -o -q '" + zip.string() + "' -d '" + unzipped.string() + "'";
        int status = -1;
        const double time = seconds([&] { status = std::system(command.c_str()); });
        return status == 0 ? time : -1;
    };

    std::printf("package: %.1f MB of files, %.1f MB zipped, %d files; %d rounds\n", kFiles * kFileSize / 1e6,
                static_cast<double>(fs::file_size(zip)) / 1e6, kFiles, rounds);
    std::vector<double> installs, lifteds, unzips, ratios;
    for (int round = 1; round <= rounds; ++round) {
        const double install = timedInstall(zip);
        const double lifted = timedInstall(folderZip);
        const double unzip = timedUnzip();
        if (install < 0 || lifted < 0 || unzip < 0) {
            std::fprintf(stderr, "round %d: an install or the unzip failed\n", round);
            return 1;
        }
        installs.push_back(install);
        lifteds.push_back(lifted);
        unzips.push_back(unzip);
        ratios.push_back(install / unzip);
        std::printf("round %d: install %.3f s, zipped from a folder %.3f s, unzip -o %.3f s, ratio %.2f\n", round,
                    install, lifted, unzip, ratios.back());
    }
    printFigure("install:", installs, " s");
    printFigure("install, zipped from a folder:", lifteds, " s");
    printFigure("unzip -o:", unzips, " s");
    printFigure("ratio install/unzip:", ratios, "");
    return 0;
}
