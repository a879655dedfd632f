// Install time of a package of about 20 MB in 2,000 files, against `unzip -o` of the same zip
// into an empty folder, and of the same files zipped from a folder (whose contents the install
// lifts to the top). One run each; figures only.

#include "core/cache/PackageInstall.h"
#include "platform/io/Files.h"
#include "testkit/ZipWriter.h"

#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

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

template <typename Work>
double seconds(Work&& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
    std::string pattern = (fs::temp_directory_path() / "tolbin-bench-install-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return 1;
    const fs::path root = pattern;
    const fs::path zip = root / "package.zip";
    writePackage(zip);

    const fs::path data = root / "data";
    const fs::path web = root / "web";
    platform::Files::writeAtomic(web / "index.html", "old page");
    platform::Files::writeAtomic(web / "_pictures" / "photo.jpg", "user photo");
    const auto timedInstall = [&](const fs::path& package, bool& installed) {
        platform::Files::copy(package, data / "newbundle.zip");
        platform::Files::writeAtomic(data / "newappconfig.xml", "<CONFIG/>");
        return seconds([&] {
            installed = PackageInstall::installPackage(data, web, [](const fs::path&) { return true; });
        });
    };
    bool installed = false;
    const double install = timedInstall(zip, installed);
    const fs::path folderZip = root / "folder-package.zip";
    writePackage(folderZip, "myapp/");
    bool liftedInstalled = false;
    const double lifted = timedInstall(folderZip, liftedInstalled);
    const std::string command = "unzip -o -q '" + zip.string() + "' -d '" + (root / "unzipped").string() + "'";
    int unzipStatus = -1;
    const double unzip = seconds([&] { unzipStatus = std::system(command.c_str()); });

    std::printf("package: %.1f MB of files, %.1f MB zipped, %d files\n", kFiles * kFileSize / 1e6,
                static_cast<double>(fs::file_size(zip)) / 1e6, kFiles);
    std::printf("install: %.3f s%s\n", install, installed ? "" : " (FAILED)");
    std::printf("install, zipped from a folder: %.3f s%s\n", lifted, liftedInstalled ? "" : " (FAILED)");
    std::printf("unzip -o: %.3f s%s\n", unzip, unzipStatus == 0 ? "" : " (FAILED)");
    std::printf("ratio install/unzip: %.2f\n", install / unzip);
    fs::remove_all(root);
    return installed && liftedInstalled && unzipStatus == 0 ? 0 : 1;
}
