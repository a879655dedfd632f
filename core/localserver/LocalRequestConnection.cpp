#include "core/localserver/LocalRequestConnection.h"

#include "core/localserver/ByteRange.h"
#include "core/localserver/MimeTypes.h"
#include "platform/io/Files.h"
#include "platform/io/Url.h"
#include "platform/runtime/Log.h"
#include "platform/script/AsciiText.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLibraryPrefix = "_vantoro/";
constexpr std::string_view kScriptSuffix = ".js";

bool isDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

// localhost, 127.0.0.1 or ::1 (an IPv6 literal without its brackets), compared whole.
bool isLoopbackName(std::string_view name) {
    return platform::equalsIgnoringCase(name, "localhost") || name == "127.0.0.1" || name == "::1";
}

// The host named by a Host header value, without its ":port" and an IPv6 literal's brackets;
// nothing when the port is not all digits or anything else follows the host.
std::optional<std::string_view> hostName(std::string_view host) {
    std::string_view name = host;
    std::string_view rest;
    if (host.starts_with('[')) {
        const std::size_t closingBracket = host.find(']');
        if (closingBracket == std::string_view::npos) return std::nullopt;
        name = host.substr(1, closingBracket - 1);
        rest = host.substr(closingBracket + 1);
    } else if (const std::size_t colon = host.find(':'); colon != std::string_view::npos) {
        name = host.substr(0, colon);
        rest = host.substr(colon);
    }
    if (!rest.empty() && !(rest.front() == ':' && isDigits(rest.substr(1)))) return std::nullopt;
    return name;
}

// A name from a request that becomes one folder of a path: safe once decoded, since the path
// it joins is decoded once more when it is confined.
bool isSafeEncodedSegment(std::string_view segment) {
    return platform::Files::isSafeSegment(platform::Files::percentDecode(segment));
}

LocalReply statusOnly(int status) {
    LocalReply reply;
    reply.status = status;
    return reply;
}

// The file when it is a regular one that can be read, with its size.
std::optional<std::pair<UniqueFd, std::uint64_t>> regularFile(UniqueFd file) {
    struct stat info {};
    if (file.fd() < 0 || ::fstat(file.fd(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return std::pair{std::move(file), static_cast<std::uint64_t>(info.st_size)};
}

}  // namespace

LocalRequestConnection::LocalRequestConnection(fs::path documentRoot, fs::path bundleResources, int port)
    : documentRoot_(std::move(documentRoot)), bundle_(std::move(bundleResources)), port_(port) {}

bool LocalRequestConnection::isLocalHost(std::string_view host) {
    const auto name = hostName(host);
    return name && isLoopbackName(*name);
}

LocalReply LocalRequestConnection::reply(const LocalRequest& request) const {
    if (auto refused = replyToHTTPRequest(request)) return std::move(*refused);
    if (request.method != "GET" && request.method != "HEAD") {
        LocalReply notAllowed = statusOnly(405);
        notAllowed.headers.emplace_back("Allow", "GET, HEAD");
        return notAllowed;
    }
    return replyWithFile(request);
}

std::optional<LocalReply> LocalRequestConnection::replyToHTTPRequest(const LocalRequest& request) const {
    // Exactly one Host header naming this machine; two could be read differently by a proxy.
    const auto host = request.header("Host");
    if (host && request.headerCount("Host") == 1 && isLocalHost(*host)) return std::nullopt;
    VTLog("LocalServer: refused request for %s from host '%s'", request.path.c_str(),
          std::string(host.value_or("")).c_str());
    return statusOnly(403);
}

LocalReply LocalRequestConnection::replyWithFile(const LocalRequest& request) const {
    const auto target = targetForURI(request.path, request.header("Referer"));
    if (!target) return statusOnly(404);
    auto opened = regularFile(open(*target));
    if (!opened) return statusOnly(404);
    // The type follows the name asked for.
    const std::string typedName = target->bundleFile.empty() ? platform::Files::percentDecode(target->belowRoot)
                                                             : target->bundleFile.native();
    auto& [file, size] = *opened;

    const ByteRange range = ByteRange::of(request.header("Range"), size);
    LocalReply reply;
    if (range.kind == ByteRange::Kind::unsatisfiable) {
        reply.status = 416;
        reply.headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
        return reply;
    }
    reply.headers.emplace_back("Content-Type", MimeTypes::forPath(typedName));
    reply.headers.emplace_back("Accept-Ranges", "bytes");
    if (range.kind == ByteRange::Kind::part) {
        reply.status = 206;
        reply.headers.emplace_back("Content-Range", "bytes " + std::to_string(range.first) + "-" +
                                                        std::to_string(range.first + range.length - 1) + "/" +
                                                        std::to_string(size));
    }
    reply.file = std::move(file);
    reply.offset = range.first;
    reply.length = range.length;
    return reply;
}

std::optional<fs::path> LocalRequestConnection::filePathForURI(std::string_view uri,
                                                               std::optional<std::string_view> referer) const {
    const auto target = targetForURI(uri, referer);
    if (!target) return std::nullopt;
    if (!target->bundleFile.empty()) return target->bundleFile;
    return platform::Files::confine(documentRoot_.root(), target->belowRoot);
}

std::optional<LocalRequestConnection::Target> LocalRequestConnection::targetForURI(
    std::string_view uri, std::optional<std::string_view> referer) const {
    if (documentRoot_.root().empty()) return std::nullopt;
    std::string path(uri);
    while (path.size() > 1 && path.front() == '/') path.erase(0, 1);

    if (path.ends_with('/')) {
        path += "index.html";
    } else if (path.starts_with(kLibraryPrefix) && path.ends_with(kScriptSuffix)) {
        return libraryScript(path, referer);
    }
    return Target{std::move(path), {}};
}

// Opened without blocking: a named pipe would otherwise hold the server's thread until someone
// wrote to it.
UniqueFd LocalRequestConnection::open(const Target& target) const {
    if (target.bundleFile.empty()) return UniqueFd(documentRoot_.openForReading(target.belowRoot));
    return UniqueFd(::open(target.bundleFile.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
}

// The script library asked for from the root of the server: a local page gets the copy in its
// own release folder, anyone else the bundle's.
std::optional<LocalRequestConnection::Target> LocalRequestConnection::libraryScript(
    std::string_view path, std::optional<std::string_view> referer) const {
    const auto page = referer ? localPage(*referer) : std::nullopt;
    if (!page) {
        path.remove_prefix(kLibraryPrefix.size());
        path.remove_suffix(kScriptSuffix.size());
        auto script = bundleScript(path);
        if (!script) return std::nullopt;
        return Target{{}, std::move(*script)};
    }
    const auto release = releaseOfLocalPage(*page);
    if (!release) {
        VTLog("LocalServer: no application and release in the referring address '%s'",
              std::string(*referer).c_str());
        return std::nullopt;
    }
    return Target{*release + "/" + std::string(path), {}};
}

// The address taken apart when it is a page of this server: http, a loopback host and our port.
std::optional<platform::Url> LocalRequestConnection::localPage(std::string_view address) const {
    auto url = platform::Url::parse(address);
    if (!url || url->scheme != "http" || !url->hasAuthority || !isLoopbackName(url->host) ||
        url->effectivePort() != port_) {
        return std::nullopt;
    }
    return url;
}

// "<app>/<release>" from a local page's address: the first two elements of its path.
std::optional<std::string> LocalRequestConnection::releaseOfLocalPage(const platform::Url& page) {
    if (page.path.empty()) return std::nullopt;
    const std::string_view rest = std::string_view(page.path).substr(1);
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
