/*
 * Holds page paths to the Documents and temporary folders. confine first rejects relative paths,
 * NUL bytes and segments that become traversal once percent-decoded. It then asks canonicalUnder
 * for each root in turn, persistent first. The roots are recomputed and canonicalised on every
 * call, so isRoot, rootOf and spellsPathUnderARoot compare against the same form confine answers.
 */
#include "PhoneGap/FileRoots.h"

#include "platform/io/Files.h"
#include "platform/io/Paths.h"
#include "platform/io/Url.h"
#include "platform/runtime/Log.h"

#include <algorithm>
#include <array>
#include <system_error>

namespace FileRoots {
namespace {

namespace fs = std::filesystem;

fs::path canonicalFolder(const fs::path& folder) {
    std::error_code error;
    const fs::path path = fs::weakly_canonical(folder, error);
    // When canonicalisation fails, the folder is used as given.
    return error ? folder : path;
}

// A segment that only turns into "..", ".", or more than one segment once decoded: whoever
// decodes it later would leave the folder we checked.
bool hidesTraversal(std::string_view segment) {
    const std::string decoded = platform::Files::percentDecode(segment);
    // An unchanged segment hides nothing; a plain ".." is left to canonicalUnder.
    if (decoded == segment) return false;
    // The view has length 3 so that NUL is among the characters searched. "%2e%2e" and "a%2Fb" are
    // refused, while "a%20b" passes.
    return decoded == "." || decoded == ".." || decoded.find_first_of(std::string_view("/\\\0", 3)) != std::string::npos;
}

bool hasHiddenTraversal(std::string_view path) {
    // Using <= also checks the segment after the last slash, even an empty one. For "/a/b" the
    // segments are "", "a" and "b".
    for (size_t start = 0; start <= path.size();) {
        const size_t end = std::min(path.find('/', start), path.size());
        if (hidesTraversal(path.substr(start, end - start))) return true;
        start = end + 1;
    }
    return false;
}

std::optional<fs::path> refuse(std::string_view path, const char* reason) {
    VTLog("FileRoots: refused '%.*s': %s", static_cast<int>(path.size()), path.data(), reason);
    return std::nullopt;
}

}  // namespace

fs::path persistent() {
    return canonicalFolder(platform::Paths::documents());
}

fs::path temporary() {
    return canonicalFolder(platform::Paths::temporary());
}

std::optional<fs::path> confine(std::string_view path) {
    if (!path.starts_with('/')) return refuse(path, "not absolute");
    if (path.find('\0') != std::string_view::npos) return refuse(path, "NUL");
    if (hasHiddenTraversal(path)) return refuse(path, "encoded traversal");
    // The persistent root is tried first; the first root that takes the path answers.
    for (const fs::path& root : std::array{persistent(), temporary()}) {
        if (auto confined = platform::Files::canonicalUnder(root, fs::path(path))) return confined;
    }
    return refuse(path, "outside the file systems");
}

bool isRoot(const fs::path& confined) {
    return confined == persistent() || confined == temporary();
}

fs::path rootOf(const fs::path& confined) {
    const fs::path temporaryRoot = temporary();
    // Only the temporary root is tested: any other path counts as persistent, which holds for what
    // confine answers.
    return platform::Files::isUnder(temporaryRoot, confined) ? temporaryRoot : persistent();
}

bool spellsPathUnderARoot(std::string_view path) {
    return std::ranges::any_of(std::array{persistent(), temporary()}, [&](const fs::path& root) {
        const std::string& prefix = root.native();
        // The character after the prefix must be a slash: with root /r, both "/r" and "/r/a" match
        // but "/rx" does not.
        return path.starts_with(prefix) && (path.size() == prefix.size() || path[prefix.size()] == '/');
    });
}

std::optional<std::string> pathOfFileAddress(std::string_view address) {
    const auto url = platform::Url::parse(address);
    if (!url || url->scheme != "file" || url->query || url->fragment) return std::nullopt;
    // An empty host and "localhost" are both accepted.
    if (!url->host.empty() && !url->hostIs("localhost")) return std::nullopt;
    // The decoded path is not confined here; confine is a separate step.
    return platform::Files::percentDecode(url->path);
}

}  // namespace FileRoots
