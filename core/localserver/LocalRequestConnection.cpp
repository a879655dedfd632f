#include "core/localserver/LocalRequestConnection.h"

#include "core/localserver/MimeTypes.h"
#include "platform/io/Files.h"
#include "platform/runtime/Log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>

namespace fs = std::filesystem;

namespace {

constexpr std::string_view libraryPrefix = "_vantoro/";
constexpr std::string_view scriptSuffix = ".js";
constexpr std::size_t readChunkSize = 64 * 1024;

bool isDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](unsigned char x, unsigned char y) {
        return std::tolower(x) == std::tolower(y);
    });
}

// The part of an address or request target before its query and fragment.
std::string_view withoutQuery(std::string_view text) {
    return text.substr(0, text.find_first_of("?#"));
}

// A Host header value without its ":port" (the port is looked for after an IPv6 literal's "]");
// nothing when the port is not all digits.
std::optional<std::string_view> withoutPort(std::string_view host) {
    const std::size_t closingBracket = host.starts_with('[') ? host.find(']') : 0;
    if (closingBracket == std::string_view::npos) return std::nullopt;
    const std::size_t hostEnd = host.find(':', closingBracket);
    if (hostEnd == std::string_view::npos) return host;
    if (!isDigits(host.substr(hostEnd + 1))) return std::nullopt;
    return host.substr(0, hostEnd);
}

// A name from a request that becomes one folder of a path: safe once decoded, since the path
// it joins is decoded once more when it is confined.
bool isSafeEncodedSegment(std::string_view segment) {
    return platform::Files::isSafeSegment(platform::Files::percentDecode(segment));
}

// An open regular file that stays readable for as long as a reply streams it.
class OpenFile {
public:
    static std::shared_ptr<OpenFile> open(const fs::path& path) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return nullptr;
        auto file = std::make_shared<OpenFile>(fd);
        struct stat info {};
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return nullptr;
        file->size_ = static_cast<std::size_t>(info.st_size);
        return file;
    }

    explicit OpenFile(int fd) : fd_(fd) {}
    ~OpenFile() { ::close(fd_); }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    std::size_t size() const { return size_; }

    // Sends up to length bytes from offset; false when the file cannot be read or the peer left.
    bool sendChunk(std::size_t offset, std::size_t length, httplib::DataSink& sink) const {
        std::array<char, readChunkSize> buffer;
        const ssize_t count =
            ::pread(fd_, buffer.data(), std::min(length, buffer.size()), static_cast<off_t>(offset));
        return count > 0 && sink.write(buffer.data(), static_cast<std::size_t>(count));
    }

private:
    int fd_;
    std::size_t size_ = 0;
};

}  // namespace

LocalRequestConnection::LocalRequestConnection(fs::path documentRoot, fs::path bundleResources, int port)
    : documentRoot_(std::move(documentRoot)),
      bundle_(std::move(bundleResources)),
      localAuthority_("localhost:" + std::to_string(port)) {}

bool LocalRequestConnection::isLocalHost(std::string_view host) {
    const auto name = withoutPort(host);
    return name && (equalsIgnoringCase(*name, "localhost") || *name == "127.0.0.1" || *name == "[::1]");
}

bool LocalRequestConnection::replyToHTTPRequest(const httplib::Request& request,
                                                httplib::Response& response) const {
    // Exactly one Host header naming this machine; two could be read differently by a proxy.
    if (request.get_header_value_count("Host") == 1 && isLocalHost(request.get_header_value("Host"))) {
        return false;
    }
    VTLog("LocalServer: refused request for %s from host '%s'", request.path.c_str(),
          request.get_header_value("Host").c_str());
    response.status = 403;
    return true;
}

void LocalRequestConnection::trimForbiddenReply(httplib::Response& response) {
    if (response.status != 403) return;  // only the Host guard answers 403
    response.headers.clear();
    response.body.clear();
    response.set_header("Content-Length", "0");
}

void LocalRequestConnection::serveFile(const httplib::Request& request, httplib::Response& response) const {
    std::optional<std::string> referer;
    if (request.has_header("Referer")) referer = request.get_header_value("Referer");
    const auto path = filePathForURI(withoutQuery(request.target), referer);
    const auto file = path ? OpenFile::open(*path) : nullptr;
    if (!file) {
        response.status = 404;
        return;
    }
    const std::string type = MimeTypes::forPath(path->native());
    if (file->size() == 0) {
        response.set_content("", type);
        return;
    }
    response.set_content_provider(file->size(), type,
                                  [file](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                      return file->sendChunk(offset, length, sink);
                                  });
}

std::optional<fs::path> LocalRequestConnection::filePathForURI(std::string_view uri,
                                                               std::optional<std::string> referer) const {
    if (documentRoot_.empty()) return std::nullopt;
    std::string path(uri);
    while (path.size() > 1 && path.front() == '/') path.erase(0, 1);

    if (path.ends_with('/')) {
        path += "index.html";
    } else if (path.starts_with(libraryPrefix) && path.ends_with(scriptSuffix)) {
        return libraryScriptPath(path, referer);
    }
    return platform::Files::confine(documentRoot_, path);
}

// The script library asked for from the root of the server: a local page gets the copy in its
// own release folder, anyone else the bundle's.
std::optional<fs::path> LocalRequestConnection::libraryScriptPath(std::string_view path,
                                                                  const std::optional<std::string>& referer) const {
    if (!referer || referer->find(localAuthority_) == std::string::npos) {
        path.remove_prefix(libraryPrefix.size());
        path.remove_suffix(scriptSuffix.size());
        return bundleScript(path);
    }
    const auto release = releaseOfLocalPage(*referer);
    if (!release) {
        VTLog("LocalServer: no application and release in the referring address '%s'", referer->c_str());
        return std::nullopt;
    }
    return platform::Files::confine(documentRoot_, *release + "/" + std::string(path));
}

// "<app>/<release>" from a local page's address: the first two path elements after
// "localhost:<port>" and the character following it.
std::optional<std::string> LocalRequestConnection::releaseOfLocalPage(const std::string& referer) const {
    const std::size_t start = referer.find(localAuthority_) + localAuthority_.size() + 1;
    if (start > referer.size()) return std::nullopt;
    const std::string_view rest = withoutQuery(std::string_view(referer).substr(start));
    const auto firstSlash = rest.find('/');
    if (firstSlash == std::string_view::npos) return std::nullopt;
    const std::string_view app = rest.substr(0, firstSlash);
    const std::string_view release = rest.substr(firstSlash + 1, rest.find('/', firstSlash + 1) - firstSlash - 1);
    if (!isSafeEncodedSegment(app) || !isSafeEncodedSegment(release)) return std::nullopt;
    return std::string(app) + "/" + std::string(release);
}

std::optional<fs::path> LocalRequestConnection::bundleScript(std::string_view name) const {
    if (name == "vantoro") return bundle_.pathForResource("vantoro_iphone", "js");
    if (!isSafeEncodedSegment(name)) return std::nullopt;
    return bundle_.pathForResource(platform::Files::percentDecode(name), "js");
}
